/*
 * Turns a JSON manifest into a list of texts and runs such a list as SQL on a store, with every
 * failure along the way returned as a DbError.
 */
#include "core/store/schema_manifest.h"

#include "shared/base/json.h"

namespace vantu::store {

namespace {

DbError manifest_error(std::string message) { return DbError{DbError::Kind::Other, 0, std::move(message)}; }

}  // namespace

DbResult<std::vector<std::string>> manifest_strings(std::string_view text, std::string_view key) {
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(manifest_error(node.error().text(text)));
  if (!node->is_object()) return std::unexpected(manifest_error("schema manifest is not an object"));
  const json::Node* list = node->find(key);
  if (!list) return std::unexpected(manifest_error("missing field `" + std::string(key) + "`"));
  auto strings = json::read_string_list(*list);
  if (!strings) return std::unexpected(manifest_error(strings.error().text(text)));
  return std::move(*strings);
}

DbResult<void> run_statements(Store& store, const std::vector<std::string>& statements) {
  for (const auto& sql : statements) {
    // Texts before the failing one keep their effect unless the caller has opened a transaction
    // around the whole list.
    if (auto r = store.execute_batch(sql); !r) return r;
  }
  return {};
}

}  // namespace vantu::store

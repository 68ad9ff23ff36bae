/*
 * Reads a named list of strings from JSON text and runs such a list as SQL, returning failures as
 * values.
 */
#include "core/schema_manifest.h"

#include <nlohmann/json.hpp>

namespace vantu::store {

namespace {

DbError manifest_error(std::string message) { return DbError{DbError::Kind::Other, 0, std::move(message)}; }

}  // namespace

// JSON that is not an object also ends up as a missing field.
DbResult<std::vector<std::string>> manifest_strings(std::string_view text, std::string_view key) {
  try {
    auto manifest = nlohmann::ordered_json::parse(text);
    auto it = manifest.find(std::string(key));
    if (it == manifest.end()) return std::unexpected(manifest_error("missing field `" + std::string(key) + "`"));
    return it->get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    // Reached by malformed text and by a value that is not an array of strings.
    return std::unexpected(manifest_error(e.what()));
  }
}

DbResult<void> run_statements(Store& store, const std::vector<std::string>& statements) {
  for (const auto& sql : statements) {
    // Stops at the first failure; statements already run are not undone here.
    if (auto r = store.execute_batch(sql); !r) return r;
  }
  return {};
}

}  // namespace vantu::store

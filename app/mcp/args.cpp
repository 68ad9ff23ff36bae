#include "app/mcp/args.h"

#include "shared/base/unicode.h"

namespace vantu::mcp {

namespace {

const json::Node* member(const json::Node& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  return arguments.find(key);
}

}  // namespace

std::optional<std::string> arg_text(const json::Node& arguments, std::string_view key) {
  const json::Node* value = member(arguments, key);
  if (!value || !value->is_string()) return std::nullopt;
  std::string_view trimmed = unicode::trim(value->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::int64_t> arg_integer(const json::Node& arguments, std::string_view key) {
  const json::Node* value = member(arguments, key);
  // The reader classifies a number written as an integer that fits i64 as
  // Int (-0 as 0); everything else (u64, exponent, fraction) is another kind.
  if (!value || value->kind() != json::Node::Kind::Int) return std::nullopt;
  return value->as_int();
}

}  // namespace vantu::mcp

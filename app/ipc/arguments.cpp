#include "app/ipc/arguments.h"

#include <limits>

#include <fmt/format.h>

namespace vantu::ipc {

std::string arg_error(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

Arguments::Arguments(const Payload& payload) {
  const auto* text = std::get_if<std::string>(&payload);
  if (text == nullptr) {
    bytes_ = true;
    return;
  }
  auto parsed = json::parse_node(*text);
  if (!parsed) {
    unreadable_ = parsed.error().text(*text);
    return;
  }
  root_ = std::move(*parsed);
}

std::expected<const json::Node*, std::string> Arguments::lookup(std::string_view command,
                                                                std::string_view key) const {
  if (bytes_) return std::unexpected(bytes_payload_reason(command, key));
  if (!unreadable_.empty()) return std::unexpected(unreadable_);
  if (!root_.is_object()) return nullptr;
  return root_.find(key);
}

json::Result<double> read_f64(const json::Node& node) {
  switch (node.kind()) {
    case json::Node::Kind::Int: return static_cast<double>(node.as_int());
    case json::Node::Kind::UInt: return static_cast<double>(node.as_uint());
    case json::Node::Kind::Float: return node.as_float();
    default: return std::unexpected(type_mismatch(node, "f64"));
  }
}

json::Result<std::optional<double>> read_opt_f64(const json::Node& node) {
  if (node.is_null()) return std::nullopt;
  return read_f64(node);
}

json::Result<std::uint32_t> read_u32(const json::Node& node) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (node.kind() == json::Node::Kind::Int) {
    std::int64_t v = node.as_int();
    if (v >= 0 && static_cast<std::uint64_t>(v) <= kMax) return static_cast<std::uint32_t>(v);
    return std::unexpected(json::Error{fmt::format("invalid value: integer `{}`, expected u32", v), node.end()});
  }
  if (node.kind() == json::Node::Kind::UInt) {
    return std::unexpected(
        json::Error{fmt::format("invalid value: integer `{}`, expected u32", node.as_uint()), node.end()});
  }
  return std::unexpected(type_mismatch(node, "u32"));
}

json::Result<std::optional<std::uint32_t>> read_opt_u32(const json::Node& node) {
  if (node.is_null()) return std::nullopt;
  return read_u32(node);
}

json::Result<json::Value> read_any(const json::Node& node) { return json::to_value(node); }

}  // namespace vantu::ipc

#include "app/ipc/argument_records.h"

#include <fmt/format.h>

namespace vantu::ipc {

json::Error type_mismatch(const json::Node& node, std::string_view expected) {
  return json::Error{fmt::format("invalid type: {}, expected {}", json::describe(node), expected), node.end()};
}

json::Result<std::vector<store::AnswerPair>> read_answer_pairs(const json::Node& node) {
  if (!node.is_array()) return std::unexpected(type_mismatch(node, "a sequence"));
  std::vector<store::AnswerPair> out;
  out.reserve(node.elements().size());
  for (const json::Node& element : node.elements()) {
    auto value = pipeline::read_answer_pair(element);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

json::Result<std::optional<SpokenReplan>> read_opt_spoken_replan(const json::Node& node) {
  if (node.is_null()) return std::nullopt;
  auto replan = read_spoken_replan(node);
  if (!replan) return std::unexpected(std::move(replan.error()));
  return std::move(*replan);
}

}  // namespace vantu::ipc

/*
 * Reads the JSON arguments of capture commands into typed records. The readers nest: a list reader
 * calls a record reader for each element, and that one follows a table of fields, each with its
 * own reader. A reader gives either a complete value or an error, which the outer readers in this
 * code pass on unchanged.
 */
#include "app/ipc/records.h"

#include <array>

#include <fmt/format.h>

namespace vantu::ipc {

namespace {

// A list whose elements `read` reads; the first bad element is the error.
template <class T, class R>
json::Result<std::vector<T>> read_sequence(const json::Node& node, R read) {
  if (!node.is_array()) return std::unexpected(type_mismatch(node, "a sequence"));
  std::vector<T> out;
  out.reserve(node.elements().size());
  for (const json::Node& element : node.elements()) {
    auto value = read(element);
    // The elements read so far are dropped with `out`, so a caller never gets a partial list.
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

json::Result<store::AnswerPair> read_answer_pair(const json::Node& node) {
  // Built on the first call and shared by later ones.
  static const std::array<json::Field<store::AnswerPair>, 2> fields = {
      json::field("id", &store::AnswerPair::id, json::read_string),
      json::field("answer", &store::AnswerPair::answer, json::read_string)};
  static constexpr json::RecordShape shape{"struct AnswerPair", "struct AnswerPair with 2 elements"};
  return json::read_record<store::AnswerPair>(node, fields, shape);
}

using TextPair = std::pair<std::string, std::string>;

// A two-element array of texts.
json::Result<TextPair> read_text_pair(const json::Node& node) {
  // The table order is the array position: ["Which day?", "Monday"] gives first "Which day?" and
  // second "Monday".
  static const std::array<json::Field<TextPair>, 2> fields = {
      json::field("0", &TextPair::first, json::read_string),
      json::field("1", &TextPair::second, json::read_string)};
  static constexpr json::RecordShape shape{"a tuple of size 2", "a tuple of size 2"};
  // read_record also reads objects, so without this check {"0": "a", "1": "b"} would pass as a
  // pair.
  if (!node.is_array()) return std::unexpected(type_mismatch(node, shape.struct_name));
  return json::read_record<TextPair>(node, fields, shape);
}

json::Result<std::vector<TextPair>> read_text_pairs(const json::Node& node) {
  return read_sequence<TextPair>(node, read_text_pair);
}

}  // namespace

json::Error type_mismatch(const json::Node& node, std::string_view expected) {
  // The error is placed at the end of the offending value.
  return json::Error{fmt::format("invalid type: {}, expected {}", json::describe(node), expected), node.end()};
}

json::Result<std::vector<store::AnswerPair>> read_answer_pairs(const json::Node& node) {
  return read_sequence<store::AnswerPair>(node, read_answer_pair);
}

json::Result<SpokenReplan> read_spoken_replan(const json::Node& node) {
  static const std::array<json::Field<SpokenReplan>, 3> fields = {
      json::field("transcript", &SpokenReplan::transcript, json::read_string),
      json::field("answers", &SpokenReplan::answers, read_text_pairs),
      json::field("input_kind", &SpokenReplan::input_kind, json::read_string)};
  static constexpr json::RecordShape shape{"struct SpokenReplan", "struct SpokenReplan with 3 elements"};
  return json::read_record<SpokenReplan>(node, fields, shape);
}

json::Result<std::optional<SpokenReplan>> read_opt_spoken_replan(const json::Node& node) {
  // Null succeeds with no value; anything else must be a full record, so an object lacking a key
  // is an error, not "none".
  if (node.is_null()) return std::nullopt;
  auto replan = read_spoken_replan(node);
  if (!replan) return std::unexpected(std::move(replan.error()));
  return std::move(*replan);
}

}  // namespace vantu::ipc

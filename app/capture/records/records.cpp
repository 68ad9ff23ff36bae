/*
 * Converts the small capture records to JSON and back. Reading is driven by tables: each reader
 * passes its field table and shape to `json::read_record`, and a spoken re-plan reads its answers
 * through the answer pair reader. A guard's keys are checked first, because that record refuses
 * unknown ones.
 */
#include "app/capture/records/records.h"

#include <fmt/format.h>

#include <algorithm>

namespace vantu::pipeline {

namespace {

using json::Presence;

// Built on the first call and shared afterwards. The order matters for the array form, where
// `["g"]` fills `guard` by position.
const std::vector<json::Field<Guard>>& guard_fields() {
  static const std::vector<json::Field<Guard>> fields = {
      json::field("guard", &Guard::guard, json::read_string),
      json::field("before", &Guard::before, json::read_opt_string, Presence::Optional),
      json::field("after", &Guard::after, json::read_opt_string, Presence::Optional),
  };
  return fields;
}

const std::vector<json::Field<store::AnswerPair>>& answer_pair_fields() {
  static const std::vector<json::Field<store::AnswerPair>> fields = {
      json::field("id", &store::AnswerPair::id, json::read_string),
      json::field("answer", &store::AnswerPair::answer, json::read_string),
  };
  return fields;
}

const std::vector<json::Field<SpokenReplan>>& spoken_replan_fields() {
  // No field is marked optional, so a missing `answers` is an error while an empty list is fine.
  // `input_kind` is accepted as any string here.
  static const std::vector<json::Field<SpokenReplan>> fields = {
      json::field("transcript", &SpokenReplan::transcript, json::read_string),
      json::list_field("answers", &SpokenReplan::answers, read_answer_pair),
      json::field("input_kind", &SpokenReplan::input_kind, json::read_string),
  };
  return fields;
}

// The counts repeat the sizes of the tables above (3, 2 and 3), so a new field changes both.
constexpr json::RecordShape kGuardShape{"struct Guard", "struct Guard with 3 elements"};
constexpr json::RecordShape kAnswerPairShape{"struct AnswerPair", "struct AnswerPair with 2 elements"};
constexpr json::RecordShape kSpokenReplanShape{"struct SpokenReplan", "struct SpokenReplan with 3 elements"};

}  // namespace

json::Value to_json(const Guard& guard) {
  json::Value v = json::Value::object();
  v["guard"] = guard.guard;
  // Tests presence, not content: an empty string is still written as `"before":""`.
  if (guard.before) v["before"] = *guard.before;
  if (guard.after) v["after"] = *guard.after;
  return v;
}

json::Value to_json(const prompt::ResearchRequest& request) {
  json::Value v = json::Value::object();
  v["question"] = request.question;
  v["needs"] = request.needs;
  return v;
}

json::Value to_json(const prompt::Clarification& clarification) { return prompt::clarification_to_value(clarification); }

json::Result<Guard> read_guard(const json::Node& node) {
  const auto& fields = guard_fields();
  // Only an object has keys to check; the array form goes straight to `read_record`.
  if (node.is_object()) {
    // A key of its own only: any other refuses the guard where it stands.
    const auto& members = node.members();
    // Runs before the fields are read, so `{"note":1}` reports the unknown `note` rather than the
    // missing `guard`.
    for (std::size_t m = 0; m < members.size(); ++m) {
      const std::string& key = members[m].first;
      bool known = std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.name == key; });
      if (known) continue;
      // A node may carry fewer key positions than members; the error then gets `kNoOffset` instead
      // of an index past the end.
      std::size_t key_end = m < node.key_ends().size() ? node.key_ends()[m] : json::kNoOffset;
      // The expected names are fixed text, so a field added to the table must be added here as
      // well.
      return std::unexpected(
          json::Error{fmt::format("unknown field `{}`, expected one of `guard`, `before`, `after`", key), key_end});
    }
  }
  return json::read_record<Guard>(node, fields, kGuardShape);
}

json::Result<store::AnswerPair> read_answer_pair(const json::Node& node) {
  return json::read_record<store::AnswerPair>(node, answer_pair_fields(), kAnswerPairShape);
}

json::Result<SpokenReplan> read_spoken_replan(const json::Node& node) {
  return json::read_record<SpokenReplan>(node, spoken_replan_fields(), kSpokenReplanShape);
}

}  // namespace vantu::pipeline

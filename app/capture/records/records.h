// The small records a capture carries: the open questions (`Clarification`),
// the answers the page sends (`store::AnswerPair`), what a guard changed
// (`Guard`), a held research request (`ResearchRequest`), the outcome lines
// of the history (`captures::ResultLine`), a spoken re-plan request
// (`SpokenReplan`), with their JSON forms, and the plan lines held back for
// agents (`Withheld`, written by agent_tasks).
//
// Writers are compact with keys in declared order; a Guard leaves out
// `before` and `after` when they have no value, never writing null. Readers
// follow the record rules of shared/base/json.h: unknown keys are skipped,
// except by Guard and ResultLine, which accept exactly their own keys. A list
// is read element by element and one bad element fails all of it. Every
// reader works on text (errors end with their position) and on a value the
// IPC layer already parsed (errors carry none).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compose/capture_commit.h"
#include "core/language/llm_response.h"
#include "shared/base/json.h"
#include "shared/capture_records.h"

namespace vantu::pipeline {

// One guard of the transcript rules that changed the organizer's answer:
// its name and the part of the answer it changed, as before and after.
struct Guard {
  std::string guard;
  std::optional<std::string> before;
  std::optional<std::string> after;
  bool operator==(const Guard&) const = default;
};

// The lines of a proposed plan, every one as the model wrote it, with the
// ones held back for agents marked, and the summary before it was rewritten.
struct Withheld {
  std::vector<std::string> lines;
  std::vector<bool> agent_lines;
  std::optional<std::string> summary;
  bool operator==(const Withheld&) const = default;
};

// A re-plan request the widget sends after the user spoke again; read only.
struct SpokenReplan {
  std::string transcript;
  std::vector<store::AnswerPair> answers;
  std::string input_kind;  // the payload's input kinds
  bool operator==(const SpokenReplan&) const = default;
};

// ---- Writers (cannot fail) --------------------------------------------------

// {"guard"[,"before"][,"after"]}: absent values leave their key out.
json::Value to_json(const Guard& guard);
// {"question","needs"}, needs always an array.
json::Value to_json(const prompt::ResearchRequest& request);
// {"id","question","options"}, options always an array.
json::Value to_json(const prompt::Clarification& clarification);
// A list of records as one JSON array, in list order.
template <class T>
json::Value list_to_json(const std::vector<T>& records) {
  json::Value out = json::Value::array();
  for (const auto& record : records) out.push_back(to_json(record));
  return out;
}

// ---- Readers of a parsed node ------------------------------------------------
// Clarification, ResearchRequest and ResultLine are read by their own
// modules' readers (prompt::read_clarification, prompt::read_research_request,
// captures::read_result_line).

// An object with exactly the keys "guard", "before", "after" ("guard"
// required; null or missing leaves the other two absent), or an array of
// those values whose trailing two may be left off.
json::Result<Guard> read_guard(const json::Node& node);
// "id" and "answer", both required texts; other keys skipped.
json::Result<store::AnswerPair> read_answer_pair(const json::Node& node);
// "transcript", "answers" (a list, possibly empty) and "input_kind", all
// required; other keys skipped.
json::Result<SpokenReplan> read_spoken_replan(const json::Node& node);

// ---- Text and IPC values ----------------------------------------------------

template <class T>
using NodeReader = json::Result<T> (*)(const json::Node&);

// One record that fills the whole text (white space around it allowed).
template <class T>
std::expected<T, std::string> record_from_text(std::string_view text, NodeReader<T> read) {
  return json::read_text(text, read);
}

// One record from an already-parsed value.
template <class T>
std::expected<T, std::string> record_from_value(const json::Value& value, NodeReader<T> read) {
  auto record = read(json::from_value(value));
  if (!record) return std::unexpected(std::move(record.error().message));
  return std::move(*record);
}

// A JSON array of records that fills the whole text, all or nothing.
template <class T>
std::expected<std::vector<T>, std::string> list_from_text(std::string_view text, NodeReader<T> read) {
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(node.error().text(text));
  auto list = json::read_list<T>(*node, read);
  if (!list) return std::unexpected(list.error().text(text));
  return std::move(*list);
}

// A JSON array of records from an already-parsed value, all or nothing.
template <class T>
std::expected<std::vector<T>, std::string> list_from_value(const json::Value& value, NodeReader<T> read) {
  auto list = json::read_list<T>(json::from_value(value), read);
  if (!list) return std::unexpected(std::move(list.error().message));
  return std::move(*list);
}

}  // namespace vantu::pipeline

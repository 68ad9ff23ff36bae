/*
 * Turns actions, organizer answers and window tasks into the text and JSON that the run prints.
 * response_json reads an answer without changing it, so run.cpp can call it before and after the
 * checks and show both states. An absent optional becomes null instead of a missing key, which
 * keeps an answer's top-level keys and their order the same.
 */
#include "app/replay/report.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "core/store/action_json.h"
#include "shared/base/unicode.h"

namespace vantu::replay {

std::string action_line(const store::Action& action) {
  json::Value form = store::action_to_value(action);
  // A value that is no object is shown whole; the lookups below would find nothing in it and leave
  // a bare "?" line.
  if (!form.is_object()) return json::dump(form);
  auto type = form.find("type");
  std::string kind = type != form.end() && type->is_string() ? type->get<std::string>() : "?";
  static constexpr std::array<std::string_view, 7> kKeys{"project", "title",  "task_id", "status",
                                                         "folder",  "name", "channel"};
  std::string parts;
  for (std::string_view key : kKeys) {
    auto it = form.find(key);
    if (it == form.end() || it->is_null()) continue;
    if (!parts.empty()) parts += ' ';
    // Dumping the value keeps quotes and escapes, so a title with spaces or a line feed still
    // reads as one value on one line.
    parts += fmt::format("{}={}", key, json::dump(*it));
  }
  return fmt::format("  {:<24} {}", kind, parts);
}

json::Value response_json(const prompt::LlmResponse& answer) {
  json::Value out = json::Value::object();
  json::Value actions = json::Value::array();
  for (const store::Action& action : answer.actions) actions.push_back(store::action_to_value(action));
  out["actions"] = std::move(actions);
  json::Value proposals = json::Value::array();
  for (const prompt::RuleProposal& p : answer.rule_proposals) {
    json::Value entry = json::Value::object();
    entry["instruction"] = p.instruction;
    // A proposal that matches no existing rule keeps the key with null.
    entry["match_rule_id"] = p.match_rule_id ? json::Value(*p.match_rule_id) : json::Value();
    entry["intent"] = std::string(rules::proposal_kind_name(p.intent));
    proposals.push_back(std::move(entry));
  }
  out["rule_proposals"] = std::move(proposals);
  json::Value questions = json::Value::array();
  for (const prompt::Clarification& c : answer.clarifications) {
    json::Value entry = json::Value::object();
    entry["id"] = c.id;
    entry["question"] = c.question;
    entry["options"] = c.options;
    questions.push_back(std::move(entry));
  }
  out["clarifications"] = std::move(questions);
  out["summary"] = answer.summary ? json::Value(*answer.summary) : json::Value();
  out["used_rule_ids"] = answer.used_rule_ids ? json::Value(*answer.used_rule_ids) : json::Value();
  if (answer.research) {
    json::Value research = json::Value::object();
    research["question"] = answer.research->question;
    research["needs"] = answer.research->needs;
    out["research"] = std::move(research);
  } else {
    out["research"] = nullptr;
  }
  return out;
}

json::Value readiness_label(reminder_readiness::ReminderReadiness outcome) {
  using reminder_readiness::ReminderReadiness;
  switch (outcome) {
    case ReminderReadiness::Ready: return "ready";
    case ReminderReadiness::Clarify: return "clarify";
    case ReminderReadiness::Skip: return "skip";
  }
  // Reached only by a value outside the three enumerators. The switch has no default, so a
  // compiler's switch warning can point out a new one.
  return "ready";
}

void recent_lines(std::FILE* out, std::span<const store::Task> window) {
  for (std::size_t k = 0; k < window.size(); ++k) {
    fmt::print(out, "  recent[{:2}] {} · {}\n", k, window[k].project_name,
               unicode::truncate_chars(window[k].title, 70));
  }
}

std::string pretty_json(const json::Value& value) {
  // nlohmann's default handler throws on invalid UTF-8, which would lose the report.
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace vantu::replay

// The fixed system messages of the model calls that answer with actions: the
// organizer's (every capture and every replay) and the daily-plan chat's.
// Both carry the one list of action forms, so what the model is shown is what
// the action reader accepts.
//
// Each text is built on first use (concurrent first callers wait for the
// first) and lives, unchanged, until the process ends.
#pragma once

#include <string_view>

namespace vantu::prompt {

// One JSON template per action kind, 31 lines of four spaces and a compact
// object, joined by " |" and a line feed, without a final line feed. Every
// line reads as an action through store::action_from_json.
std::string_view action_schema();

// The organizer's system message: what it receives, the JSON answer with the
// action schema inside it, the rules and a final check. Independent of the
// user, the settings and the date: all of that travels in the context text.
std::string_view organizer_system_prompt();

// The plan chat's system message: an opening, the action schema and a
// closing with the chat's own rules.
std::string_view plan_system_prompt();

}  // namespace vantu::prompt

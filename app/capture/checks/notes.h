// The one-sentence notes some answer checks put in front of the summary, and
// the small fixed question asked when a calendar event carries a time the
// user never said. Every text comes from the guard phrase table in the
// language given (its fallback when none or unknown).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/run/guard_text.h"
#include "core/language/llm_response.h"

namespace vantu::pipeline {

inline constexpr std::string_view kInventedTimeIdPrefix = "invented-time-";

// When the heard words say done and no delete word, turns every delete_task
// with a non-blank task_id into a complete_task of the same id, in place, and
// puts "Marked 'Dentist' done." in front of the summary (the old summary
// dropped when empty or itself about deleting). Returns the converted
// titles in action order; empty when nothing changed.
std::vector<std::string> word_marked_done_note(std::string_view heard, prompt::LlmResponse& answer);

// One "What time is ...?" question per create_calendar_event, in action
// order, with ids "invented-time-N" counting calendar events only and the
// options 09:00, 12:00, 15:00, 18:00.
std::vector<prompt::Clarification> word_invented_time_questions(std::span<const store::Action> actions,
                                                                std::optional<std::string_view> language);

}  // namespace vantu::pipeline

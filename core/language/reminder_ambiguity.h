// Whether a reminder request picks out the task the organizer chose. "Remind
// me about the dentist call 15 minutes before" fits several tasks when the
// user has more than one dentist task; then the answer is replaced by one
// question ("reminder-subject") listing the fitting tasks, and a skip answer
// to it drops the reminder altogether.
//
// Pure: it reads the transcript, the answer, the earlier answers and the
// window tasks, and changes only the answer it is given.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/language/llm_response.h"

namespace vantu::reminder_ambiguity {

// A clarification the user answered for this capture: (question text, answer
// text); captures hand them oldest first.
using AnsweredPair = std::pair<std::string, std::string>;

inline constexpr std::string_view kQuestionId = "reminder-subject";
inline constexpr std::string_view kSkippedSummary = "Reminder left unchanged.";

// A task the organizer was shown.
struct WindowTask {
  std::string_view id;
  std::string_view title;
  std::string_view project;
};

// The word lists and the waiting text, held in the program.
struct Policy {
  std::string waiting_summary;
  std::vector<std::string> request_noise;  // never a task word
  std::vector<std::string> subject_noise;  // verbs that name no task by themselves
};

// The held policy, read on first use; one that does not read stops the
// process.
const Policy& policy();

// Puts the reminder-subject question in place when the transcript does not
// pick out the reminder's task among the window tasks, or drops the answer
// when the user skipped that question. True when the answer changed.
bool reminder_subject_guard(std::string_view transcript, prompt::LlmResponse& answer,
                            std::span<const WindowTask> window, std::span<const AnsweredPair> answered,
                            std::optional<std::string_view> language);

// Replaces the answer by the question offering these tasks ("Title — Project"
// each once, then the skip option), phrased in the language.
void reminder_subject_question(prompt::LlmResponse& answer, std::span<const WindowTask* const> tasks,
                               std::optional<std::string_view> language);

// The comparison words of a text: each white-space piece, then its parts
// between '-' and '/', cut of outer punctuation and a possessive "'s",
// folded; empty and repeated keys dropped.
std::vector<std::string> word_keys(std::string_view text);

// At least 3 characters, not all digits, not request noise, and with the
// flag set not subject noise either.
bool is_significant_word(std::string_view word, bool drop_subject_noise);

// The list holds the word or its -ing form, in either direction.
bool has_word_form(std::span<const std::string> words, std::string_view word);

// The text says "in <project>", "under <project>", "<project> project" ...
bool project_is_named(std::string_view text, std::string_view project);

}  // namespace vantu::reminder_ambiguity

// The guard against dictionary changes nobody asked for: every
// add_dictionary and remove_dictionary action of the organizer's answer is
// held against the dictionary intents of the user's own words, and one that
// no intent covers is taken out. Where the user did ask for some change
// that the action did not match, the guard builds a question whose options
// read back as a request (or a refusal) when the capture continues.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "core/language/dictionary_intent.h"
#include "core/language/llm_response.h"

namespace vantu::dictionary_intent {

inline constexpr std::string_view kSkippedSummary = "Unrequested dictionary changes were skipped.";
inline constexpr std::string_view kQuestionId = "dictionary-intent";
inline constexpr std::string_view kLeaveAloneOption = "Leave my dictionary alone";

// The text the guard reads: the transcript, then each answer on a line of
// its own (empty answers too), so every answer is a sentence of its own.
template <class Answers>
  requires requires(const Answers& answers) {
    { answers.begin()->answer } -> std::convertible_to<std::string_view>;
  }
std::string transcript_with_answers(std::string_view transcript, const Answers& answers) {
  std::string text(transcript);
  for (const auto& pair : answers) {
    text += '\n';
    text.append(std::string_view(pair.answer));
  }
  return text;
}

// Whether the user's words allow the action. Every action but a dictionary
// one is allowed; a dictionary action needs a requested intent of its kind
// with the same normalised terms, and no refusal of it or decline of all.
bool covers(const DictionaryIntents& intents, const store::Action& action);
// The same decision, under the name the action filter looks up.
inline bool action_is_requested(const DictionaryIntents& intents, const store::Action& action) {
  return covers(intents, action);
}

// Keeps, in order, the actions that `covers` allows and appends copies of
// the others to `removed`, in order.
void retain_covered(const DictionaryIntents& intents, std::vector<store::Action>& actions,
                    std::vector<store::Action>& removed);

// Takes the unrequested dictionary actions out of the list and returns them;
// a kept addition whose `written` only repeats its `heard` loses it. A list
// without dictionary actions is left alone and the text is not read.
std::vector<store::Action> extract_unrequested_dictionary_actions(std::string_view text,
                                                                  std::vector<store::Action>& actions);

// extract_unrequested_dictionary_actions on an answer's actions; when it
// took something out, the summary (and a reply that is present) says so.
std::vector<store::Action> skip_unrequested_dictionary_changes(std::string_view text, prompt::LlmResponse& answer);

// The question about the first dictionary action of the list (id
// kQuestionId), phrased in the language (the table's fallback when none),
// with two options: the first asks for the change, the second ("Leave my
// dictionary alone") turns it down. None when the text states no dictionary
// request or the list holds no dictionary action.
std::optional<prompt::Clarification> dictionary_question(std::string_view text, std::span<const store::Action> actions,
                                                      std::optional<std::string_view> language);

// What paths that cannot ask show instead of the question: that the
// dictionary was left alone and what to say to have the change made.
std::optional<std::string> left_alone_reply(std::string_view text, std::span<const store::Action> actions);

// Whether a question text is the dictionary question, in any language.
bool is_dictionary_question(std::string_view text);

}  // namespace vantu::dictionary_intent

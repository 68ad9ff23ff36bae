// The unresolved-place question and the answers to it. A web search sees
// nothing but its question; when the only place in it is one the user alone
// can locate ("near my office"), the capture asks where to look, once, and
// then carries the answers into the task the organizer made and into the
// research question where the organizer left them out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/actions.h"
#include "core/language/llm_response.h"

namespace vantu::unresolved_place {

// One clarification the user answered in this capture: (question text, answer text).
using AnsweredPair = std::pair<std::string, std::string>;

// What carry_place_answers put where.
struct CarriedAnswers {
  std::vector<std::string> into_details;   // answers written into the task's details, trimmed
  std::vector<std::string> into_question;  // terms appended to the research question
  std::vector<std::string> dropped_needs;  // the research request's needs, cleared
  std::vector<std::string> removed_lines;  // the vague location line taken out of the details (at most one)
  bool empty() const {
    return into_details.empty() && into_question.empty() && dropped_needs.empty() && removed_lines.empty();
  }
  bool operator==(const CarriedAnswers&) const = default;
};

// The vague place phrase to ask about, or none. Only a research request that
// claims to need nothing more is checked; tasks that already carry a usable
// location line, and names the user already gave, settle it.
std::optional<std::string> unresolved_place_question(std::span<const store::Action> actions,
                                                     const std::optional<prompt::ResearchRequest>& research,
                                                     std::span<const AnsweredPair> answered);

// The question in the guard language: quoting the phrase when the transcript
// says it, else the plain form.
std::string place_question_text(std::string_view phrase, std::string_view transcript,
                                std::optional<std::string_view> language);

// Whether a question is this guard's own, in any language.
bool is_place_question(std::string_view text);

// Whether the text mentions the term: as a substring, ASCII and Unicode case
// ignored, or a number word for its digits and back ("three" in "for 3").
bool term_mentioned(std::string_view term, std::string_view text);

// Puts the user's answers back where the organizer left them out: into the
// first created task that lacks one of their terms (as "- You said: ..."
// lines, dropping a location line that only held a vague place once a name
// was given), and into the research question, whose needs are then cleared.
// Nothing changes when there are no answers or the answer asks again.
CarriedAnswers carry_place_answers(prompt::LlmResponse& answer, std::span<const AnsweredPair> answered);

// The line filter of carrying: false for a line whose value (after bullets
// and a one-word label) is exactly a vague place phrase, ASCII case ignored;
// the first line dropped goes into `captured` when it is still empty.
bool keep_details_line(std::string_view line, std::optional<std::string>& captured);

}  // namespace vantu::unresolved_place

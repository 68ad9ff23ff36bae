// Small phrasing pieces of the prompt module: the question the pipeline asks
// when the organizer wants to look something up but still needs facts from
// the person, the test that recognises it among earlier answers, and the
// joining of optional texts into one sentence.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/language/llm_response.h"

namespace vantu::prompt {

inline constexpr std::string_view kPromisedSearchId = "promised-search";

// Whether a question text begins with the needs prefix in any language.
bool is_promised_search_question(std::string_view text);

// The promised-search question ("I can look that up, but not yet. Tell me:
// date, budget."), with id kPromisedSearchId and no options. None when there
// is no research request, when the answer already asks something, or when
// every need is blank. Phrased in the language, else the table's fallback.
std::optional<Clarification> promised_search_question(const std::optional<ResearchRequest>& research,
                                                      std::span<const Clarification> clarifications,
                                                      std::optional<std::string_view> language);

// The present, non-blank texts trimmed and joined by single spaces; none
// when nothing is left.
std::optional<std::string> join_words(std::span<const std::optional<std::string>> parts);

}  // namespace vantu::prompt

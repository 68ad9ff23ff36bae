// Web research on a task: the request to the search model, the query built
// from a task, and the research blocks that findings become in a task's
// details:
//
//   **Research**
//   - the cleaned findings
//   <!-- /research -->
//
// Older blocks have no closing marker; their findings are the bullet and
// note lines that follow the header. Also the need labels and notes that
// come with searching again when a task changes. Everything is pure.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/language/llm_response.h"

namespace vantu::research {

inline constexpr std::string_view BLOCK_HEADER = "**Research**";
inline constexpr std::string_view BLOCK_END = "<!-- /research -->";
inline constexpr std::string_view RESEARCH_MODEL = "perplexity/sonar";
// Findings keep at most this many characters.
inline constexpr std::size_t FINDINGS_LIMIT = 1200;

// The system prompt of every research request.
extern const std::string_view RESEARCH_SYSTEM_PROMPT;

// The chat-completion body of one research request, the same on every route:
// the search model, the "research" purpose tag, the system prompt and the
// query, at temperature 0.2.
nlohmann::ordered_json research_request(std::string_view query);

// The query for a task: its trimmed title, then "What the task already says:"
// and the details without research blocks, when anything is left of them.
std::string research_query_text(std::string_view title, std::optional<std::string_view> details);

// Findings as a research block: citation markers ("[3]") removed, trimmed,
// cut near FINDINGS_LIMIT characters (at a line break when one comes late
// enough) with a note saying so. None when nothing is left.
std::optional<std::string> clean_findings(std::string_view findings);

// One flag per line of the details (lines end at "\n", a "\r" before it
// goes with it, a final line feed starts no line): set for research-block
// lines, a blank line before a closed block's header included.
std::vector<bool> research_line_mask(std::string_view details);

// The details without their research blocks, trimmed.
std::string strip_research(std::string_view details);

// A task's details after an edit that restated some slot lines
// ("- Location: Soho"): the first text with those lines replaced by the
// second's, then whatever else the second text says.
struct KeptResearch {
  std::string details;
  std::vector<std::string> carried;  // the replaced labels, in order, as the second text writes them
  bool operator==(const KeptResearch&) const = default;
};

// Carries the slot lines of `second` into `first`, keeping `first`'s research
// blocks. None when `second` restates no slot line that `first` has.
std::optional<KeptResearch> keep_research_block(std::string_view first, std::string_view second);

// The distinctive words of one answer: the place words of it.
std::vector<std::string> answer_terms(std::string_view text);

// The note for an answer that leaves undone the search the user was asked
// about: only once the user has answered, when the answer neither asks again
// nor brings its own request.
std::optional<std::string> unfulfilled_search_note(const prompt::LlmResponse& answer,
                                                   const std::optional<prompt::ResearchRequest>& held,
                                                   bool has_answers);

// ---- Searching again after a change --------------------------------------

// The labels ("Location", "Cuisine", "Guests", "Date") that the needs name,
// in order of first mention, each once.
std::vector<std::string> canonical_needs(std::span<const std::string> needs);

// "_Research redone for Penang - the location changed._"
std::string redone_note(std::span<const std::string> changed, std::optional<std::string_view> place);

// The note for a repeated search that did not come back.
std::string redo_failed_note(std::span<const std::string> changed);

// The query for a task, leaving out the "- You said: " lines of earlier answers.
std::string query_from_task(std::string_view title, std::optional<std::string_view> details);

}  // namespace vantu::research

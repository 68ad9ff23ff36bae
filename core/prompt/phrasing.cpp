/*
 * Builds the question asked when a lookup still lacks facts, recognises that question later by its
 * opening words, and joins optional texts. The asking and the recognising sides use the same
 * phrase key, needs_prefix, and must keep doing so, or a question asked earlier would no longer be
 * recognised.
 */
#include "core/prompt/phrasing.h"

#include <vector>

#include "core/language/guard_phrases.h"
#include "shared/base/unicode.h"

namespace vantu::prompt {

bool is_promised_search_question(std::string_view text) {
  return guard_phrases::starts_with_prefix(text, "needs_prefix");
}

std::optional<Clarification> promised_search_question(const std::optional<ResearchRequest>& research,
                                                      std::span<const Clarification> clarifications,
                                                      std::optional<std::string_view> language) {
  // A question already in the answer wins, so the person is not asked two things at once.
  if (!research || !clarifications.empty()) return std::nullopt;
  std::vector<std::string> kept;
  for (const auto& need : research->needs) {
    std::string_view trimmed = unicode::trim(need);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  if (kept.empty()) return std::nullopt;
  std::string joined;
  // The separator comes from the language's phrases because it is not a comma and space
  // everywhere; the needs "a" and "b" give "a、b" in Japanese.
  const std::string_view comma = guard_phrases::phrase(language, "list_comma");
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined.append(comma);
    joined.append(kept[i]);
  }
  return Clarification{std::string(kPromisedSearchId),
                       guard_phrases::render_question(language, "needs_prefix", "needs_question", {{"needs", joined}}),
                       {}};
}

std::optional<std::string> join_words(std::span<const std::optional<std::string>> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!part) continue;
    std::string_view trimmed = unicode::trim(*part);
    if (trimmed.empty()) continue;
    // Tests the text built so far, not the position, so skipped parts leave no stray space: "
    // Done. ", none, "" and "Note here" give "Done. Note here".
    if (!joined.empty()) joined += ' ';
    joined.append(trimmed);
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

}  // namespace vantu::prompt

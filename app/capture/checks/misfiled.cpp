/*
 * Compares the project names spoken in a text with the projects of its create_task actions, and
 * words a question when none of them agree. named_projects lower-cases the text, cuts it into
 * trimmed words and reads a name after each "project named" or "project called".
 * find_misfiled_project sets that list against the filed projects and reports a finding only when
 * both lists have entries and no pair matches. Nothing is kept between calls.
 */
#include "app/capture/checks/misfiled.h"

#include <algorithm>
#include <array>

#include "shared/base/unicode.h"

namespace vantu::pipeline {
namespace {

constexpr std::array<std::string_view, 16> kNameEnds{"in",   "to",   "on",    "at",    "is",    "for",
                                                     "and",  "was",  "this",  "that",  "with",  "under",
                                                     "which", "about", "named", "called"};
constexpr std::size_t kNameWords = 4;

// A character a heard word keeps at its ends: letters, digits and the full
// stop ("tools." stays as said).
bool kept_at_end(char32_t c) { return c == U'.' || unicode::is_alphanumeric(c); }

// Steps inward from both ends by whole code points, so a multi-byte quotation mark goes entirely
// or not at all. The result views the argument's own storage and is empty when no character is
// kept.
std::string_view trim_word(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t next = start;
    if (kept_at_end(unicode::next_code_point(word, next))) break;
    start = next;
  }
  std::size_t end = word.size();
  while (end > start) {
    std::size_t prev = end;
    if (kept_at_end(unicode::prev_code_point(word, prev))) break;
    end = prev;
  }
  return word.substr(start, end - start);
}

}  // namespace

std::vector<std::string> named_projects(std::string_view text) {
  // The words below are views into this string, so it must outlive them and stay unchanged until
  // the names are built.
  const std::string lower = unicode::to_lower(text);
  std::vector<std::string_view> words;
  for (std::string_view piece : unicode::split_white_space(lower)) {
    if (auto word = trim_word(piece); !word.empty()) words.push_back(word);
  }
  std::vector<std::string> names;
  // j is not moved past a name already read: "project called project called home" gives "project",
  // ended by the second "called", and then "home".
  for (std::size_t j = 0; j + 1 < words.size(); ++j) {
    if ((words[j] != "project" && words[j] != "projects") || (words[j + 1] != "named" && words[j + 1] != "called")) {
      continue;
    }
    std::string name;
    for (std::size_t k = j + 2; k < words.size() && k < j + 2 + kNameWords; ++k) {
      // The comparison is exact and a full stop stays on its word, so "for" ends a name while
      // "for." becomes part of it.
      if (std::ranges::find(kNameEnds, words[k]) != kNameEnds.end()) break;
      if (!name.empty()) name += ' ';
      name += words[k];
    }
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::optional<MisfiledProject> find_misfiled_project(std::string_view text, std::span<const store::Action> actions) {
  std::vector<std::string> named = named_projects(text);
  if (named.empty()) return std::nullopt;
  std::vector<std::string_view> filed;
  for (const store::Action& action : actions) {
    if (const auto* c = action.get_if<store::Action::CreateTask>()) filed.push_back(c->project);
  }
  if (filed.empty()) return std::nullopt;
  for (const std::string& n : named) {
    for (std::string_view f : filed) {
      // A single match between any name and any filed project drops the finding, even if other
      // tasks went elsewhere.
      if (name_matches(n, f)) return std::nullopt;
    }
  }
  return MisfiledProject{std::move(named.front()), std::string(filed.front())};
}

GuardQuestion word_misfiled_project_question(std::string_view named, std::string_view filed,
                                             guard_phrases::Language language) {
  GuardQuestion out;
  out.question = guard_phrases::render_question(language, "misfiled_prefix", "misfiled_question", {{"named", named}});
  out.options.push_back(guard_phrases::render(language, "misfiled_create", {{"named", named}}));
  out.options.push_back(guard_phrases::render(language, "misfiled_file", {{"chosen", filed}}));
  out.options.emplace_back(guard_phrases::phrase(language, "skip"));
  return out;
}

}  // namespace vantu::pipeline

#include "app/capture/run/word_tests.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "shared/base/unicode.h"

namespace vantu::pipeline {
namespace word_tests {

using namespace std::string_view_literals;

constexpr std::array kContextPhrases = {"clipboard"sv,   "copied"sv,       "paste"sv,         "pasted"sv,
                                        "on screen"sv,   "screenshot"sv,   "highlighted"sv,   "selected text"sv,
                                        "in buffer"sv,   "what's on screen"sv};

constexpr std::array kCaptureVerbs = {"add"sv,  "put"sv,  "log"sv,    "use"sv,    "save"sv,   "file"sv,
                                      "note"sv, "make"sv, "turn"sv,   "grab"sv,   "record"sv, "create"sv,
                                      "attach"sv, "capture"sv, "forward"sv, "remember"sv};

constexpr std::array kContentNouns = {
    "link"sv,     "links"sv,     "url"sv,       "urls"sv,     "page"sv,       "pages"sv,     "site"sv,
    "sites"sv,    "website"sv,   "websites"sv,  "article"sv,  "articles"sv,   "post"sv,      "posts"sv,
    "error"sv,    "errors"sv,    "exception"sv, "exceptions"sv, "trace"sv,    "traces"sv,    "traceback"sv,
    "log"sv,      "logs"sv,      "message"sv,   "messages"sv, "email"sv,      "emails"sv,    "thread"sv,
    "threads"sv,  "ticket"sv,    "tickets"sv,   "issue"sv,    "issues"sv,     "pr"sv,        "prs"sv,
    "snippet"sv,  "snippets"sv,  "code"sv,      "text"sv,     "image"sv,      "images"sv,    "photo"sv,
    "photos"sv,   "address"sv,   "quote"sv,     "quotes"sv,   "document"sv,   "documents"sv, "output"sv,
    "diff"sv};

constexpr std::array kLinkingWords = {"to"sv, "in"sv,  "on"sv,   "as"sv,   "for"sv,  "out"sv,
                                      "off"sv, "into"sv, "with"sv, "from"sv, "over"sv, "under"sv};

constexpr std::array kDemonstratives = {"this"sv, "that"sv, "these"sv, "those"sv};
constexpr std::array kPastedFillers = {"a"sv, "an"sv, "my"sv, "the"sv, "your"sv};

constexpr std::array kScreenWords = {"screen"sv, "screens"sv, "screenshot"sv, "screenshots"sv};
constexpr std::array kScreenFillers = {"a"sv, "an"sv, "my"sv, "the"sv};
// Each phrase is already free of "a", "an" and "the", so it is matched as it
// stands.
constexpr std::array kScreenPhrases = {"what i see"sv,      "what im seeing"sv,  "in front of me"sv,
                                       "am i looking at"sv, "looking at this"sv, "looking at here"sv};

constexpr std::array kReviewPhrases = {
    "reorganize"sv,    "reorganise"sv,          "clean up"sv,      "cleanup"sv,       "tidy"sv,
    "dedupe"sv,        "duplicate"sv,           "already done"sv,  "already fixed"sv, "re-prioritize"sv,
    "reprioritize"sv,  "sort my tasks"sv,       "review my tasks"sv, "go through my tasks"sv,
    "complete anything"sv, "mark everything"sv, "which tasks"sv};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& list) {
  return std::ranges::find(list, word) != list.end();
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  return std::ranges::any_of(phrases, [text](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

template <std::size_t N>
std::string join_without(const std::vector<std::string_view>& words, const std::array<std::string_view, N>& fillers) {
  std::string line;
  for (std::string_view word : words) {
    if (is_one_of(word, fillers)) continue;
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

// The word without the characters that are not letters or digits at either
// end; quotation marks and punctuation fall away.
std::string_view word_key(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t next = start;
    if (unicode::is_alphanumeric(unicode::next_code_point(word, next))) break;
    start = next;
  }
  std::size_t end = word.size();
  while (end > start) {
    std::size_t prev = end;
    if (unicode::is_alphanumeric(unicode::prev_code_point(word, prev))) break;
    end = prev;
  }
  return word.substr(start, end - start);
}

// The maximal runs of letters and digits; everything else separates.
std::vector<std::string_view> alphanumeric_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t here = pos;
    bool inside = unicode::is_alphanumeric(unicode::next_code_point(text, pos));
    if (inside && start == std::string_view::npos) start = here;
    if (!inside && start != std::string_view::npos) {
      words.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace word_tests

bool refers_to_pasted_content(std::string_view transcript) {
  using namespace word_tests;
  const std::string lower = unicode::to_lower(transcript);
  const std::vector<std::string_view> words = unicode::split_white_space(lower);
  if (contains_any(join_without(words, kPastedFillers), kContextPhrases)) return true;

  std::vector<std::string_view> keys;
  keys.reserve(words.size());
  for (std::string_view word : words) keys.push_back(word_key(word));
  const bool verb = std::ranges::any_of(keys, [](std::string_view k) { return is_one_of(k, kCaptureVerbs); });
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!is_one_of(keys[i], kDemonstratives)) continue;
    for (std::size_t j = i + 1; j < keys.size() && j <= i + 4; ++j) {
      if (is_one_of(keys[j], kContentNouns)) return true;
    }
    if (verb && (i + 1 == keys.size() || is_one_of(keys[i + 1], kLinkingWords))) return true;
  }
  return false;
}

bool mentions_screen(std::string_view transcript) {
  using namespace word_tests;
  const std::string lower = unicode::to_lower(transcript);
  const std::vector<std::string_view> words = alphanumeric_words(lower);
  if (std::ranges::any_of(words, [](std::string_view w) { return is_one_of(w, kScreenWords); })) return true;
  return contains_any(join_without(words, kScreenFillers), kScreenPhrases);
}

bool asks_to_review_list(std::string_view transcript) {
  return word_tests::contains_any(unicode::ascii_lower(transcript), word_tests::kReviewPhrases);
}

}  // namespace vantu::pipeline

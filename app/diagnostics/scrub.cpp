#include "app/diagnostics/scrub.h"

#include <algorithm>
#include <functional>
#include <set>

#include "app/diagnostics/scrub_patterns.h"
#include "app/model/redact.h"
#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::monitoring {

namespace {

constexpr std::size_t kChunkTerms = 50;
constexpr std::size_t kMaxAlternationBytes = 300;
constexpr std::size_t kMinTermChars = 3;
constexpr int kStableRounds = 5;

// Rebuilds `text` with each match of `re` replaced by what `replace` makes of
// it; the text between matches is copied unchanged.
std::string replace_each(const regex::Regex& re, std::string_view text,
                         const std::function<std::string(const regex::Captures&)>& replace) {
  std::string out;
  std::size_t copied = 0;
  for (const auto& match : re.captures_all(text)) {
    const regex::Span whole = match.whole();
    out.append(text.substr(copied, whole.start - copied));
    out.append(replace(match));
    copied = whole.end;
  }
  out.append(text.substr(copied));
  return out;
}

bool has_ascii(std::string_view text, bool (*pred)(char)) { return std::any_of(text.begin(), text.end(), pred); }
bool ascii_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_letter(char c) { return ascii_lower_letter(c) || ascii_upper_letter(c); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string vocabulary_pattern(const std::vector<std::string_view>& terms) {
  std::string pattern = R"((?i)(^|[^\p{L}\p{N}])(?:)";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) pattern += '|';
    pattern += regex::escape(terms[i]);
  }
  pattern += R"()($|[^\p{L}\p{N}]))";
  return pattern;
}

constexpr std::string_view kContent = "[content]";
constexpr std::string_view kVocabularyReplacement = "${1}[content]${2}";

// The vocabulary's terms: trimmed, 3 characters or more, longest first (a
// stable sort, so equal lengths keep their order), direct repeats removed.
std::vector<std::string_view> vocabulary_terms(const std::vector<std::string>& vocabulary) {
  std::vector<std::string_view> terms;
  for (const auto& text : vocabulary) {
    std::string_view term = unicode::trim(text);
    if (unicode::char_count(term) >= kMinTermChars) terms.push_back(term);
  }
  std::stable_sort(terms.begin(), terms.end(), [](auto a, auto b) { return a.size() > b.size(); });
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  return terms;
}

std::string mask_terms(std::string text, const std::vector<std::string_view>& terms) {
  std::vector<std::string_view> alternation;
  for (auto term : terms)
    if (term.size() <= kMaxAlternationBytes) alternation.push_back(term);
  for (std::size_t first = 0; first < alternation.size(); first += kChunkTerms) {
    std::vector<std::string_view> chunk(alternation.begin() + first,
                                        alternation.begin() + std::min(first + kChunkTerms, alternation.size()));
    if (auto re = regex::Regex::compile(vocabulary_pattern(chunk))) {
      text = replace_until_stable(*re, std::move(text), kVocabularyReplacement);
      continue;
    }
    for (auto term : chunk) {
      if (auto re = regex::Regex::compile(vocabulary_pattern({term})))
        text = replace_until_stable(*re, std::move(text), kVocabularyReplacement);
    }
  }
  return text;
}

std::string mask_phrases(std::string text, const std::vector<std::string_view>& terms) {
  std::set<std::string, std::less<>> phrases;
  for (auto term : terms) {
    const std::string lower = unicode::to_lower(term);
    auto words = word_re().find_all(lower);
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
      std::string phrase;
      for (std::size_t k = i; k < i + 3; ++k) {
        if (k > i) phrase += ' ';
        phrase.append(lower, words[k].start, words[k].size());
      }
      phrases.insert(std::move(phrase));
    }
  }
  if (phrases.empty()) return text;

  const auto words = word_re().find_all(text);
  std::vector<std::string> lower;
  lower.reserve(words.size());
  for (const auto& w : words) lower.push_back(unicode::to_lower(std::string_view(text).substr(w.start, w.size())));
  std::vector<bool> marked(words.size(), false);
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    if (phrases.contains(lower[i] + ' ' + lower[i + 1] + ' ' + lower[i + 2])) marked[i] = marked[i + 1] = marked[i + 2] = true;
  }
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < words.size();) {
    if (!marked[i]) {
      ++i;
      continue;
    }
    std::size_t last = i;
    while (last + 1 < words.size() && marked[last + 1]) ++last;
    out.append(text, copied, words[i].start - copied);
    out.append(kContent);
    copied = words[last].end;
    i = last + 1;
  }
  out.append(text, copied);
  return out;
}

std::string home_rules(std::string path) {
  path = mac_home_re().replace_all(path, "/Users/~");
  path = linux_home_re().replace_all(path, "/home/~");
  return win_home_re().replace_all(path, "${1}~");
}

}  // namespace

std::string replace_until_stable(const regex::Regex& pattern, std::string text, std::string_view replacement) {
  for (int round = 0; round < kStableRounds; ++round) {
    std::string next = pattern.replace_all(text, replacement);
    if (next == text) break;
    text = std::move(next);
  }
  return text;
}

std::string mask_vocabulary(std::string text, const std::vector<std::string>& vocabulary) {
  const auto terms = vocabulary_terms(vocabulary);
  if (terms.empty()) return text;
  text = mask_terms(std::move(text), terms);
  return mask_phrases(std::move(text), terms);
}

std::string scrub_text(std::string_view input, const std::vector<std::string>& vocabulary) {
  if (input.empty()) return {};
  std::string text = mask_vocabulary(std::string(unicode::truncate_chars(input, kScrubInputChars)), vocabulary);
  text = data_url_re().replace_all(text, "data:[redacted]");
  text = replace_each(url_re(), text, [](const regex::Captures& m) { return scrub_url(m.str(0)); });
  text = email_re().replace_all(text, "[email]");
  text = text_home_re().replace_all(text, "${1}~");
  text = text_win_home_re().replace_all(text, "${1}~");
  text = redact::redact_secrets(text);
  text = pair_re().replace_all(text, "${1}${2}[secret]");
  text = replace_each(entropy_re(), text, [](const regex::Captures& m) {
    std::string_view run = m.str(0);
    return has_ascii(run, ascii_letter) && has_ascii(run, ascii_digit) ? std::string("[secret]") : std::string(run);
  });
  text = replace_each(base64_re(), text, [](const regex::Captures& m) {
    std::string_view run = m.str(0);
    bool mixed = has_ascii(run, ascii_lower_letter) && has_ascii(run, ascii_upper_letter) && has_ascii(run, ascii_digit);
    return mixed && run.find("//") == std::string_view::npos ? std::string("[secret]") : std::string(run);
  });
  text = dq_re().replace_all(text, "\"[redacted]\"");
  text = ldq_re().replace_all(text, "\u201c[redacted]\u201d");
  text = lsq_re().replace_all(text, "\u2018[redacted]\u2019");
  text = replace_each(bt_re(), text, [](const regex::Captures& m) {
    return code_re().is_match(m.str(1)) ? std::string(m.str(0)) : std::string("`[redacted]`");
  });
  text = replace_until_stable(sq_re(), std::move(text), "'[redacted]'");
  if (unicode::char_count(text) > kScrubOutputChars) {
    text = std::string(unicode::truncate_chars(text, kScrubOutputChars)) + "\u2026";
  }
  return text;
}

std::string scrub_url(std::string_view url) {
  const std::string_view trimmed = unicode::trim(url);
  auto parts = url_parts_re().captures(trimmed);
  if (!parts) return {};
  std::string_view authority = parts->str(3);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string path;
  std::string_view rest = parts->str(4);
  for (bool first = true;; first = false) {
    const auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (!first) path += '/';
    if (!segment.empty()) path += keep_segment_re().is_match(segment) ? std::string(segment) : std::string(":id");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out(parts->str(1));
  if (parts->matched(2)) {
    out += "//";
    out += authority;
  }
  return out + path;
}

std::string scrub_path(std::string_view path) {
  // A URL's keep rule lets a user name of plain letters through
  // (file:///home/someone/...), so the home-folder rules apply to it too.
  if (is_url_re().is_match(path)) return home_rules(scrub_url(path));
  return home_rules(std::string(path));
}

}  // namespace vantu::monitoring

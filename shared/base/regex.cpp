#define PCRE2_CODE_UNIT_WIDTH 8
#include "shared/base/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vantu::regex {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

constexpr std::uint32_t kOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;

std::string pcre_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  return n < 0 ? "unknown error" : std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
}

struct MatchData {
  pcre2_match_data* data;
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
};

// One match attempt. A match-limit or other engine error counts as no match.
bool match_at(const pcre2_code* code, std::string_view subject, std::size_t start, std::uint32_t flags,
              MatchData& md) {
  if (start > subject.size()) return false;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, flags, md.data,
                       nullptr);
  return rc >= 0;
}

std::vector<std::optional<Span>> groups_of(const pcre2_code* code, MatchData& md) {
  std::uint32_t count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  std::vector<std::optional<Span>> groups(count + 1);
  for (std::uint32_t i = 0; i <= count; ++i) {
    if (ov[2 * i] != PCRE2_UNSET) groups[i] = Span{ov[2 * i], ov[2 * i + 1]};
  }
  return groups;
}

// The byte after the code point that starts at `pos`.
std::size_t next_char(std::string_view s, std::size_t pos) {
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

// ---- Unicode word escapes ----------------------------------------------------
// PCRE2 10.42 under UCP takes \w as letters, numbers and underscore, leaving
// out combining marks and connectors, so a term followed by a separate accent
// would count as a whole word. Unicode's word characters are Alphabetic, Mark,
// Decimal_Number, Connector_Punctuation and Join_Control; every pattern has
// its \b \B \w \W (and [:word:]) spelled out over that set before it compiles.

constexpr std::string_view kWordSet = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control})";

const std::string& word_class() {
  // Appended piece by piece: GCC 12 warns falsely (-Wstringop-overflow) on
  // a literal put before a string.
  static const std::string text = [] {
    std::string out = "[";
    out += kWordSet;
    out += ']';
    return out;
  }();
  return text;
}

const std::string& non_word_class() {
  static const std::string text = "[^" + std::string(kWordSet) + "]";
  return text;
}

const std::string& word_boundary() {
  static const std::string text = "(?:(?<=" + word_class() + ")(?!" + word_class() + ")|(?<!" + word_class() +
                                  ")(?=" + word_class() + "))";
  return text;
}

const std::string& not_word_boundary() {
  static const std::string text = "(?:(?<=" + word_class() + ")(?=" + word_class() + ")|(?<!" + word_class() +
                                  ")(?!" + word_class() + "))";
  return text;
}

// The pattern as compiled, and which of its pieces stand for which bytes of
// the caller's pattern, so a compile error names the caller's own offset.
struct Rewritten {
  struct Piece {
    std::size_t out_start, out_end, in_start, in_end;
  };
  std::string text;
  std::vector<Piece> pieces;  // in order; everything between them is copied byte for byte

  std::size_t original_offset(std::size_t offset) const {
    std::size_t in = 0, out = 0;
    for (const auto& piece : pieces) {
      if (offset < piece.out_start) break;
      if (offset < piece.out_end) return piece.in_start;
      in = piece.in_end;
      out = piece.out_end;
    }
    return in + (offset - out);
  }
  void replace(std::size_t in_start, std::size_t in_end, std::string_view with) {
    pieces.push_back({text.size(), text.size() + with.size(), in_start, in_end});
    text += with;
  }
};

// The length of the escape that starts at the backslash at `i`: \Q...\E as a
// whole, \c with its character, otherwise the backslash and one code point.
std::size_t escape_length(std::string_view p, std::size_t i) {
  if (i + 1 >= p.size()) return 1;
  char e = p[i + 1];
  if (e == 'Q') {
    auto end = p.find("\\E", i + 2);
    return end == std::string_view::npos ? p.size() - i : end + 2 - i;
  }
  if (e == 'c') return std::min<std::size_t>(3, p.size() - i);
  return next_char(p, i + 1) - i;
}

// A POSIX class such as [:alpha:] starting at `i` inside a class: its length,
// or 0 when the bracket is a plain character (PCRE2's own test).
std::size_t posix_class_length(std::string_view p, std::size_t i) {
  if (i + 1 >= p.size() || (p[i + 1] != ':' && p[i + 1] != '.' && p[i + 1] != '=')) return 0;
  char terminator = p[i + 1];
  for (std::size_t k = i + 2; k < p.size(); ++k) {
    char next = k + 1 < p.size() ? p[k + 1] : '\0';
    if (p[k] == '\\' && (next == ']' || next == '\\')) {
      ++k;
    } else if ((p[k] == '[' && next == terminator) || p[k] == ']') {
      return 0;
    } else if (p[k] == terminator && next == ']') {
      return k + 2 - i;
    }
  }
  return 0;
}

// A quantifier after an assertion is PCRE2's error; the escape is then left
// as written so that the error stays.
bool quantifier_at(std::string_view p, std::size_t i) {
  if (i >= p.size()) return false;
  char c = p[i];
  return c == '*' || c == '+' || c == '?' || (c == '{' && i + 1 < p.size() && p[i + 1] >= '0' && p[i + 1] <= '9');
}

// The class that opens at `start`; returns the offset just past it. A class
// that holds \W cannot stay one class (PCRE2 has no nested classes), so it
// becomes an alternation of the rest and the non-word set; a \W that is an
// end of a range stays as written for PCRE2 to refuse.
std::size_t rewrite_class(std::string_view p, std::size_t start, Rewritten& out) {
  std::size_t j = start + 1;
  bool negated = j < p.size() && p[j] == '^';
  if (negated) ++j;
  std::vector<std::string_view> items;
  for (bool first = true; j < p.size(); first = false) {
    if (p[j] == ']' && !first) break;
    std::size_t length = 0;
    if (p[j] == '\\') {
      length = escape_length(p, j);
    } else if (p[j] == '[') {
      length = posix_class_length(p, j);
    }
    if (length == 0) length = next_char(p, j) - j;
    items.push_back(p.substr(j, length));
    j += length;
  }
  if (j >= p.size()) {  // unterminated: PCRE2 reports it
    out.text.append(p.substr(start));
    return p.size();
  }
  const std::size_t end = j + 1;
  auto is_word = [](std::string_view item) { return item == "\\w" || item == "[:word:]"; };
  auto is_non_word = [](std::string_view item) { return item == "\\W" || item == "[:^word:]"; };

  bool any_word = false, any_non_word = false, range_end = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    any_word = any_word || is_word(items[k]);
    if (!is_non_word(items[k])) continue;
    any_non_word = true;
    range_end = range_end || (k >= 2 && items[k - 1] == "-") || (k + 2 < items.size() && items[k + 1] == "-");
  }
  if ((!any_word && !any_non_word) || range_end) {
    out.text.append(p.substr(start, end - start));
    return end;
  }

  std::string rest;
  for (auto item : items) {
    if (is_non_word(item)) continue;
    if (is_word(item)) {
      rest += kWordSet;
    } else {
      rest += item;
    }
  }
  std::string with;
  if (!any_non_word) {
    with = (negated ? "[^" : "[") + rest + "]";
  } else {
    if (rest.starts_with('^')) rest.insert(0, 1, '\\');
    if (rest.empty()) {
      with = negated ? word_class() : non_word_class();
    } else if (negated) {  // neither a non-word character nor the rest: a word character not in the rest
      with = "(?:(?![" + rest + "])" + word_class() + ")";
    } else {
      with = "(?:[" + rest + "]|" + non_word_class() + ")";
    }
  }
  out.replace(start, end, with);
  return end;
}

Rewritten rewrite_word_escapes(std::string_view p) {
  Rewritten out;
  out.text.reserve(p.size());
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      std::size_t length = escape_length(p, i);
      char e = length == 2 ? p[i + 1] : '\0';
      if (e == 'w' || e == 'W') {
        out.replace(i, i + 2, e == 'w' ? word_class() : non_word_class());
      } else if ((e == 'b' || e == 'B') && !quantifier_at(p, i + 2)) {
        out.replace(i, i + 2, e == 'b' ? word_boundary() : not_word_boundary());
      } else {
        out.text.append(p.substr(i, length));
      }
      i += length;
    } else if (c == '[') {
      i = rewrite_class(p, i, out);
    } else if (p.substr(i, 3) == "(?#") {
      auto close = p.find(')', i);
      std::size_t end = close == std::string_view::npos ? p.size() : close + 1;
      out.text.append(p.substr(i, end - i));
      i = end;
    } else {
      out.text += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string_view Captures::str(std::size_t i) const {
  auto s = span(i);
  return s ? subject_.substr(s->start, s->size()) : std::string_view();
}

std::optional<std::string_view> Captures::group(std::size_t i) const {
  auto s = span(i);
  if (!s) return std::nullopt;
  return subject_.substr(s->start, s->size());
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  const Rewritten rewritten = rewrite_word_escapes(pattern);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.text.data()), rewritten.text.size(),
                                   kOptions, &error, &offset, nullptr);
  if (!code) {
    return std::unexpected(pcre_message(error) + " at offset " + std::to_string(rewritten.original_offset(offset)));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  Regex re;
  re.pattern_ = std::string(pattern);
  re.code_ = std::make_unique<Code>();
  re.code_->code = code;
  return re;
}

Regex::Regex(std::string_view pattern) {
  auto compiled = compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "regex: pattern %.*s must compile: %s\n", static_cast<int>(pattern.size()), pattern.data(),
                 compiled.error().c_str());
    std::abort();
  }
  *this = std::move(*compiled);
}

Regex::~Regex() = default;

std::size_t Regex::group_count() const {
  std::uint32_t count = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

std::optional<Span> Regex::find(std::string_view subject, std::size_t start) const {
  MatchData md(code_->code);
  if (!match_at(code_->code, subject, start, 0, md)) return std::nullopt;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  return Span{ov[0], ov[1]};
}

std::optional<Captures> Regex::captures(std::string_view subject, std::size_t start) const {
  MatchData md(code_->code);
  if (!match_at(code_->code, subject, start, 0, md)) return std::nullopt;
  return Captures(subject, groups_of(code_->code, md));
}

std::vector<Captures> Regex::captures_all(std::string_view subject) const {
  std::vector<Captures> out;
  MatchData md(code_->code);
  std::size_t pos = 0;
  std::optional<std::size_t> last_end;
  while (pos <= subject.size() && match_at(code_->code, subject, pos, 0, md)) {
    auto groups = groups_of(code_->code, md);
    Span whole = *groups[0];
    if (whole.start == whole.end && last_end && *last_end == whole.end) {
      // An empty match right where the previous one ended is not reported.
      if (pos >= subject.size()) break;
      pos = next_char(subject, pos);
      continue;
    }
    out.emplace_back(subject, std::move(groups));
    last_end = whole.end;
    if (whole.start == whole.end) {
      if (whole.end >= subject.size()) break;
      pos = next_char(subject, whole.end);
    } else {
      pos = whole.end;
    }
  }
  return out;
}

std::vector<Span> Regex::find_all(std::string_view subject) const {
  std::vector<Span> out;
  for (const auto& c : captures_all(subject)) out.push_back(c.whole());
  return out;
}

namespace {

void expand(std::string& out, std::string_view replacement, const Captures& caps, const pcre2_code* code) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char ch = replacement[i];
    if (ch != '$' || i + 1 >= replacement.size()) {
      out += ch;
      continue;
    }
    if (replacement[i + 1] == '$') {
      out += '$';
      ++i;
      continue;
    }
    std::string_view name;
    std::size_t next = i + 1;
    if (replacement[next] == '{') {
      auto close = replacement.find('}', next + 1);
      if (close == std::string_view::npos) {
        out += ch;
        continue;
      }
      name = replacement.substr(next + 1, close - next - 1);
      next = close + 1;
    } else {
      std::size_t end = next;
      while (end < replacement.size() &&
             (std::isalnum(static_cast<unsigned char>(replacement[end])) || replacement[end] == '_')) {
        ++end;
      }
      if (end == next) {
        out += ch;
        continue;
      }
      name = replacement.substr(next, end - next);
      next = end;
    }
    bool numeric = !name.empty();
    for (char c : name) numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
      out += caps.str(static_cast<std::size_t>(std::stoul(std::string(name))));
    } else {
      std::string n(name);
      int number = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
      if (number > 0) out += caps.str(static_cast<std::size_t>(number));
    }
    i = next - 1;
  }
}

}  // namespace

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  std::size_t last = 0;
  for (const auto& caps : captures_all(subject)) {
    Span whole = caps.whole();
    out.append(subject.substr(last, whole.start - last));
    expand(out, replacement, caps, code_->code);
    last = whole.end;
  }
  out.append(subject.substr(last));
  return out;
}

std::string Regex::replace_first(std::string_view subject, std::string_view replacement) const {
  auto caps = captures(subject);
  if (!caps) return std::string(subject);
  Span whole = caps->whole();
  std::string out(subject.substr(0, whole.start));
  expand(out, replacement, *caps, code_->code);
  out.append(subject.substr(whole.end));
  return out;
}

std::vector<std::string_view> Regex::split(std::string_view subject) const {
  std::vector<std::string_view> out;
  std::size_t last = 0;
  for (Span s : find_all(subject)) {
    out.push_back(subject.substr(last, s.start - last));
    last = s.end;
  }
  out.push_back(subject.substr(last));
  return out;
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    if (std::string_view("\\.+*?()|[]{}^$#&-~").find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out;
}

}  // namespace vantu::regex

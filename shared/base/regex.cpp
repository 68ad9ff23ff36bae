#define PCRE2_CODE_UNIT_WIDTH 8
#include "shared/base/regex.h"

#include <pcre2.h>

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
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kOptions, &error,
                                   &offset, nullptr);
  if (!code) return std::unexpected(pcre_message(error) + " at offset " + std::to_string(offset));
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

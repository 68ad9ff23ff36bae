// The regular-expression wrapper on PCRE2, with UTF-8 subjects in place,
// Unicode \b \s \d \w, `$` only at the very end, leftmost-first alternation
// and JIT. Offsets are bytes into the subject.
//
// Word characters are Unicode's (Alphabetic, Mark, Decimal_Number,
// Connector_Punctuation, Join_Control) in \b \B \w \W and [:word:], so a
// combining accent or a connector such as U+203F belongs to its word.
//
// Fixed patterns live in function-local statics so each is compiled once per
// process and then shared read-only between threads:
//   static const regex::Regex re(R"(\bremind me\b)");
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::regex {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - start; }
  bool operator==(const Span&) const = default;
};

// The groups of one match; group 0 is the whole match.
class Captures {
 public:
  Captures(std::string_view subject, std::vector<std::optional<Span>> groups)
      : subject_(subject), groups_(std::move(groups)) {}
  std::size_t size() const { return groups_.size(); }
  // Whether group `i` took part in the match.
  bool matched(std::size_t i) const { return i < groups_.size() && groups_[i].has_value(); }
  std::optional<Span> span(std::size_t i) const { return i < groups_.size() ? groups_[i] : std::nullopt; }
  // The group's text, or an empty view when it did not take part.
  std::string_view str(std::size_t i) const;
  std::optional<std::string_view> group(std::size_t i) const;
  Span whole() const { return *groups_[0]; }

 private:
  std::string_view subject_;
  std::vector<std::optional<Span>> groups_;
};

class Regex {
 public:
  // Compiles a pattern of our own; one that does not compile stops the process
  // at first use, naming the pattern and PCRE2's complaint.
  explicit Regex(std::string_view pattern);
  // For patterns built at run time: the compile error as text.
  static std::expected<Regex, std::string> compile(std::string_view pattern);

  Regex(Regex&&) noexcept = default;
  Regex& operator=(Regex&&) noexcept = default;
  ~Regex();

  bool is_match(std::string_view subject) const { return find(subject).has_value(); }
  // The leftmost match at or after byte `start`.
  std::optional<Span> find(std::string_view subject, std::size_t start = 0) const;
  std::optional<Captures> captures(std::string_view subject, std::size_t start = 0) const;
  // Every non-overlapping match, left to right.
  std::vector<Span> find_all(std::string_view subject) const;
  std::vector<Captures> captures_all(std::string_view subject) const;
  // Replaces every match; the replacement may name groups as $1, ${1},
  // $name or ${name}, and $$ is a dollar sign. Unknown groups are empty.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  std::string replace_first(std::string_view subject, std::string_view replacement) const;
  // Splits the subject at every match.
  std::vector<std::string_view> split(std::string_view subject) const;

  std::size_t group_count() const;  // not counting group 0
  const std::string& pattern() const { return pattern_; }

 private:
  struct Code;
  Regex() = default;
  std::string pattern_;
  std::unique_ptr<Code> code_;
};

// A pattern that matches `text` literally.
std::string escape(std::string_view text);

}  // namespace vantu::regex

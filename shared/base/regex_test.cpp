/*
 * Pins down how Regex matches, captures, replaces and splits. Patterns known to be good go
 * straight to the constructor, while those under test for errors go through Regex::compile, whose
 * result tests false and carries an error text. The tests share no state, so each can run alone.
 */
#include "shared/base/regex.h"

#include <gtest/gtest.h>

namespace vantu::regex {
namespace {

TEST(Regex, UnicodeClassesAndWordBoundaries) {
  // The é must count as a word character. Under ASCII-only rules there would be no boundary
  // between é and the space, so the first subject would fail, and there would be one between é and
  // s, so the second would match.
  static const Regex word(R"(\bcafé\b)");
  EXPECT_TRUE(word.is_match("un café noir"));
  EXPECT_FALSE(word.is_match("cafés"));
  static const Regex digits(R"(^\d+$)");
  EXPECT_TRUE(digits.is_match("١٢٣"));  // Arabic-Indic digits are \d
  static const Regex space(R"(a\sb)");
  EXPECT_TRUE(space.is_match("a\u00A0b"));
  static const Regex ci(R"((?i)über)");
  EXPECT_TRUE(ci.is_match("ÜBER"));
}

// Word characters are Unicode's: a combining mark or a connector belongs to
// its word, in every spelling of the word escapes.
TEST(Regex, MarksAndConnectorsAreWordCharacters) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  } cases[] = {
      {R"(\bnero\b)", "nero\u0300", false},  // a grave accent written as a separate mark
      {R"(\bnero\b)", "\u0300nero", false},
      {R"(\bnero\b)", "nero\u0300 nero", true},
      {R"(\bfoo\b)", "foo\u203Fbar", false},  // U+203F UNDERTIE is a connector
      {R"(\bfoo\b)", "foo\u2040", false},
      {R"(e\B)", "e\u0301", true},
      {R"(o\B)", "o\u203F", true},
      {R"(^\w+$)", "e\u0301\u203F_9\u200D", true},
      {R"(\W)", "e\u0301\u203F", false},
      {R"(\W)", "e\u0301 ", true},
      {R"(^[\w.]+$)", "e\u0301.x", true},
      {R"(^[^\w]$)", "\u0301", false},
      {R"(^[[:word:]]+$)", "e\u0301", true},
      {R"(^[\W]$)", "\u0301", false},
      {R"(^[\W]$)", " ", true},
      {R"(^[\Wx]+$)", " x\u00A0", true},
      {R"(^[\Wx]+$)", "\u203F", false},
      {R"(^[^\W\d]+$)", "ab\u0301", true},
      {R"(^[^\W\d]+$)", "a1", false},
      {R"(^[^\W]+$)", "a\u0301", true},
      {R"(^[\W^]+$)", "^ ", true},
      {R"((?<=\bat )\d)", "meet at 5", true},
      {R"((?<=\bat )\d)", "meat 5", false},
      // An escaped backslash, quoted text and a class keep \b and \w as written.
      {R"(^\\b$)", "\\b", true},
      {R"(^\Q\b\w\E$)", "\\b\\w", true},
      {R"(^[\b]$)", "\b", true},
      {R"(^[\Q\W\E]+$)", "\\W", true},
  };
  for (const auto& c : cases) {
    auto re = Regex::compile(c.pattern);
    // A pattern that does not compile ends the test here, because re-> needs a value; a wrong
    // match result still lets the later rows run.
    ASSERT_TRUE(re) << c.pattern << ": " << re.error();
    EXPECT_EQ(re->is_match(c.subject), c.matches) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, WordEscapesKeepTheirErrors) {
  // Offsets name the caller's pattern, not its spelled-out form.
  auto unclosed = Regex::compile(R"(\b\w(x)");
  ASSERT_FALSE(unclosed);
  // The pattern is six characters long, so offset 6 is its end, where the closing parenthesis is
  // still missing.
  EXPECT_TRUE(unclosed.error().ends_with(" at offset 6")) << unclosed.error();
  auto range = Regex::compile(R"([a-\W])");
  ASSERT_FALSE(range);
  EXPECT_TRUE(range.error().starts_with("invalid range in character class at offset ")) << range.error();
  EXPECT_FALSE(Regex::compile(R"(\b+)"));
  EXPECT_FALSE(Regex::compile(R"([\B])"));
}

TEST(Regex, DollarOnlyAtTheEnd) {
  static const Regex end(R"(done$)");
  EXPECT_TRUE(end.is_match("all done"));
  EXPECT_FALSE(end.is_match("all done\n"));
}

TEST(Regex, LeftmostFirstAlternation) {
  // Alternatives are tried in the order written: "in" wins and ends at 2, where the longest match
  // would end at 6.
  static const Regex alt(R"(in|inside)");
  auto m = alt.find("inside");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->end, 2u);
}

TEST(Regex, CapturesReportWhichGroupsTookPart) {
  static const Regex re(R"((\d+)(?:h|(m)))");
  auto caps = re.captures("in 15h");
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->str(1), "15");
  EXPECT_FALSE(caps->matched(2));
  // The digits fill offsets 3 and 4 and the h offset 5, so the end, one past the match, is 6.
  EXPECT_EQ(caps->whole(), (Span{3, 6}));
}

TEST(Regex, ReplaceAllWithGroups) {
  static const Regex re(R"((\w+)@(\w+))");
  EXPECT_EQ(re.replace_all("a@b c@d", "$2.${1}$$"), "b.a$ d.c$");
  static const Regex empty(R"(x*)");
  // x* matches the empty text at 0, 1 and 2. Each match inserts a dash, and the search must still
  // step over a and b.
  EXPECT_EQ(empty.replace_all("ab", "-"), "-a-b-");
  EXPECT_EQ(Regex(R"(\s+)").split("a  b c").size(), 3u);
}

TEST(Regex, EscapeMatchesItselfAndBadPatternsReport) {
  auto re = Regex::compile(escape("a.b*(c)?[d]$"));
  ASSERT_TRUE(re);
  EXPECT_TRUE(re->is_match("xa.b*(c)?[d]$y"));
  EXPECT_FALSE(re->is_match("aXb"));
  EXPECT_FALSE(Regex::compile("(unclosed"));
}

TEST(Regex, InvalidUtf8SubjectIsNoCrash) {
  static const Regex re(R"(b)");
  // The literal is split because b is a hex digit and would otherwise join the \xff escape.
  EXPECT_TRUE(re.is_match("a\xff" "b"));
}

}  // namespace
}  // namespace vantu::regex

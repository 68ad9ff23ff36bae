#include "shared/base/regex.h"

#include <gtest/gtest.h>

namespace vantu::regex {
namespace {

TEST(Regex, UnicodeClassesAndWordBoundaries) {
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

TEST(Regex, DollarOnlyAtTheEnd) {
  static const Regex end(R"(done$)");
  EXPECT_TRUE(end.is_match("all done"));
  EXPECT_FALSE(end.is_match("all done\n"));
}

TEST(Regex, LeftmostFirstAlternation) {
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
  EXPECT_EQ(caps->whole(), (Span{3, 6}));
}

TEST(Regex, ReplaceAllWithGroups) {
  static const Regex re(R"((\w+)@(\w+))");
  EXPECT_EQ(re.replace_all("a@b c@d", "$2.${1}$$"), "b.a$ d.c$");
  static const Regex empty(R"(x*)");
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
  EXPECT_TRUE(re.is_match("a\xff" "b"));
}

}  // namespace
}  // namespace vantu::regex

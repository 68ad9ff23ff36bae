/*
 * Pins the exact output of the text helpers on small literals, with multi-byte characters where
 * counting bytes and counting characters would give different results.
 */
#include "core/text/text.h"

#include <gtest/gtest.h>

namespace vantu::text {
namespace {

using std::nullopt;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CleanName, ReplacesInvisiblesAndTrimsTheEndsOnly) {
  // The no-break space and the zero-width space are multi-byte in UTF-8, so trimming ASCII blanks
  // alone would fail here.
  EXPECT_EQ(clean_name("\t\u00A0Work\u200B"), "Work");
  EXPECT_EQ(clean_name("a  b"), "a  b");
  EXPECT_EQ(clean_name("Home\nOffice"), "Home Office");
  EXPECT_EQ(clean_name(" \u2028 "), "");
}

TEST(LimitTitle, CutsAtFiveHundredCharacters) {
  std::string at_limit = repeat("\u00E9", 500);  // 1000 bytes, 500 characters
  EXPECT_EQ(limit_title(at_limit), (LimitedTitle{at_limit, nullopt}));

  // One character past the limit: the first member is the cut title, the second the whole text
  // before the cut.
  std::string over = repeat("x", 500) + "\u6771";
  EXPECT_EQ(limit_title(over), (LimitedTitle{repeat("x", 500), over}));

  EXPECT_EQ(limit_title(" Buy\tmilk "), (LimitedTitle{" Buy milk ", nullopt}));  // no trimming
}

TEST(TruncateChars, OneLineTrimmedAndCut) {
  EXPECT_EQ(truncate_chars("  hello world  ", 5), "hello...");
  // The 15 raw characters trim to 11, which just fits, so no dots are added; trimming must come
  // before counting.
  EXPECT_EQ(truncate_chars("  hello world  ", 11), "hello world");
  EXPECT_EQ(truncate_chars("line one\nline two", 100), "line one line two");
  EXPECT_EQ(truncate_chars("\u00E9t\u00E9 \u00E0 Paris", 3), "\u00E9t\u00E9...");
  EXPECT_EQ(truncate_chars("", 0), "");
}

// An hour of 13 or a letter straight after "pm" leaves the text unchanged.
TEST(NormalizeSpokenTimes, WritesHourColonMinutes) {
  struct Case {
    const char* text;
    const char* normalized;
  } cases[] = {
      {"5, 30 pm", "5:30 pm"},
      {"5.30pm", "5:30 pm"},
      {"10 15 A.M.", "10:15 A.M."},
      {"07 05PM", "07:05 PM"},
      {"call at 5,30 pm then 11 45 am", "call at 5:30 pm then 11:45 am"},
      {"13 30 pm", "13 30 pm"},
      {"5:30 pm", "5:30 pm"},
      {"5 30 pmx", "5 30 pmx"},
      {"no times here", "no times here"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_spoken_times(c.text), c.normalized) << c.text;
}

}  // namespace
}  // namespace vantu::text

#include "shared/spelling_extraction.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantu::extraction {
namespace {

TEST(SpellingExtraction, WorkedCases) {
  struct Case {
    const char* before;
    const char* after;
    const char* transcript;
    std::optional<ExtractedSpelling> result;
  };
  const Case cases[] = {
      {"Call Jon about the launch", "Call John about the launch", "remind me to call jon about the launch",
       ExtractedSpelling{"Jon", "John", "Call John about the"}},
      {"Call Jon about the launch", "Call John about the launch", "remind me about the launch", std::nullopt},
      {"Jon called back", "John called back", "jon called back", std::nullopt},
      {"Call Jon today", "Call John Smith today", "call jon today", std::nullopt},
      {"Call jon today", "Call Jon today", "call jon today", std::nullopt},
      {"Buy apple juice", "Buy banana juice", "buy apple juice", std::nullopt},
      {"Ask Kate now", "Ask Catherine now", "ask kate now", std::nullopt},
      {"Ask Shawn now", "Ask Sean now", "ask shawn now", ExtractedSpelling{"Shawn", "Sean", "Ask Sean now"}},
      {"Meet on Monday", "Meet on Tuesday", "meet on monday", std::nullopt},
      {"Ask Jon, then leave", "Ask John, then leave", "ask jon then leave",
       ExtractedSpelling{"Jon", "John", "Ask John, then leave"}},
      {"Fix R2D2 now", "Fix R2-D2 now", "fix r2d2 now", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_spelling(c.before, c.after, c.transcript), c.result) << c.before << " -> " << c.after;
  }
}

TEST(SpellingExtraction, TitlesThatAreNoCorrection) {
  EXPECT_EQ(extract_spelling("Jon", "John", "jon"), std::nullopt);
  EXPECT_EQ(extract_spelling("Call Jon", "Call Jon", "call jon"), std::nullopt);
  EXPECT_EQ(extract_spelling("Call Jon Smith", "Call John Smyth", "call jon smith"), std::nullopt);
  EXPECT_EQ(extract_spelling(" Call Jon", " Call John", "call jon"), std::nullopt);  // not clean text
  // Runs of white space split alike, so only the word counts.
  EXPECT_EQ(extract_spelling("Call  Jon", "Call John", "call jon"), (ExtractedSpelling{"Jon", "John", "Call John"}));
  // The transcript may mention the written form instead.
  EXPECT_EQ(extract_spelling("Call Jon", "Call John", "call John."), (ExtractedSpelling{"Jon", "John", "Call John"}));
  // A non-ASCII capital starts a written word; a lower-case one does not.
  EXPECT_EQ(extract_spelling("Ask Emil now", "Ask \u00C9mil now", "ask emil now"),
            (ExtractedSpelling{"Emil", "\u00C9mil", "Ask \u00C9mil now"}));
  EXPECT_EQ(extract_spelling("Ask Emil now", "Ask \u00E9mil now", "ask emil now"), std::nullopt);
}

TEST(SpellingExtraction, ContextKeepsTwoWordsEachSide) {
  auto got = extract_spelling("one two three Jon four five six", "one two three John four five six", "jon");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->context, "two three John four five");
}

TEST(SpellingExtraction, LongContextShrinksFromTheFullerSide) {
  std::string w(100, 'w');  // 100 bytes each
  std::string s(10, 's');
  // Window: w s John s s (100+1+10+1+4+1+10+1+10 = 138) fits.
  auto fits = extract_spelling(w + " " + s + " Jon " + s + " " + s, w + " " + s + " John " + s + " " + s, "jon");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->context, w + " " + s + " John " + s + " " + s);
  // Window: W W John W W with 100-byte words (over 240): the left drops
  // first on a tie, then the right, until it fits.
  std::string before = "x " + w + " " + w + " Jon " + w + " " + w;
  std::string after = "x " + w + " " + w + " John " + w + " " + w;
  auto shrunk = extract_spelling(before, after, "jon");
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->context, w + " John " + w);
  EXPECT_LE(shrunk->context.size(), 240u);
  // The corrected word itself never goes; when it alone is too long there is
  // no usable context.
  std::string punct(250, '!');
  EXPECT_EQ(extract_spelling("Call Jon" + punct, "Call John" + punct, "jon"), std::nullopt);
}

TEST(SpellingExtraction, Helpers) {
  EXPECT_EQ(trim_to_letters("(Jon),"), "Jon");
  EXPECT_EQ(trim_to_letters("R2-D2"), "R2-D");
  EXPECT_EQ(trim_to_letters("42!"), "");
  EXPECT_EQ(trim_to_letters("\u00ABZo\u00EB\u00BB"), "Zo\u00EB");
  EXPECT_TRUE(is_date_word("MONDAY"));
  EXPECT_TRUE(is_date_word("Yesterday"));
  EXPECT_FALSE(is_date_word("Mondays"));
  EXPECT_EQ(edit_distance("kate", "catherine"), 6u);
  EXPECT_EQ(edit_distance("shawn", "sean"), 2u);
  EXPECT_EQ(edit_distance("", "abc"), 3u);
  EXPECT_EQ(edit_distance("ab", "ba"), 2u);             // no transpositions
  EXPECT_EQ(edit_distance("\u00E9mile", "emile"), 1u);  // code points, not bytes
  EXPECT_TRUE(transcript_mentions("call (JON) later", "Jon", "John"));
  EXPECT_FALSE(transcript_mentions("call jonathan", "Jon", "John"));
}

}  // namespace
}  // namespace vantu::extraction

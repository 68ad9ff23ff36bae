/*
 * Pins the held word list by its size, ends and order, then runs the whole-word rule over texts
 * where an entry stands alone or touches other letters, digits or bytes. The last test feeds the
 * reader a bad file and expects the process to stop.
 */
#include "core/language/where_question.h"

#include <gtest/gtest.h>

#include "shared/vectors.h"

namespace vantu::where_question {
namespace {

TEST(WhereQuestionFile, HoldsTheWordsInOrder) {
  const auto& list = words();
  ASSERT_EQ(list.size(), 23u);
  EXPECT_EQ(list.front(), "where");
  EXPECT_EQ(list[1], "whereabouts");
  EXPECT_EQ(list.back(), "district");
  // Checks the raw text for its CRLF line end, which the parsed list cannot show.
  EXPECT_TRUE(vectors::where_question_json().starts_with("{\r\n"));
}

TEST(IsWhereQuestion, WholeWordsOnly) {
  struct Case {
    const char* text;
    bool place;
  } cases[] = {
      {"Where should I look?", true},
      {"WHICH TOWN is it in?", true},
      {"What's the postcode?", true},
      {"zip code, please", true},
      {"Whereabouts?", true},  // "where" runs into a letter, "whereabouts" stands alone
      {"Somewhere nice for dinner?", false},
      {"Nowhere yet", false},
      {"Areas to avoid?", false},
      {"city2", false},
      {"city_centre", true},
      {"which  area", true},  // through the entry "area"
      {"Dans quelle zone ? town", true},
      {"Ørea town—ok", true},  // the bytes of a non-ASCII character are boundaries
      {"downtown", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_where_question(c.text), c.place) << c.text;
}

TEST(WhereQuestionFileDeathTest, AnUnreadableHeldFileStopsTheProcess) {
  // The statement runs in a child process, so the abort does not end the test run.
  EXPECT_DEATH(read_words_or_stop(R"({"words": ["a"], "words": []})"),
               "shared/vectors/where-question.json must parse: duplicate field `words`");
}

}  // namespace
}  // namespace vantu::where_question

#include "core/language/unresolved_place_words.h"

#include <gtest/gtest.h>

namespace vantu::unresolved_place {
namespace {

using Words = std::vector<std::string>;

TEST(AnswerWords, LetterAndDigitRunsWithoutStopWords) {
  struct Case {
    const char* text;
    Words words;
  } cases[] = {
      {"At the Blue Door café, on 5th Ave.", {"blue", "door", "café", "5th", "ave"}},
      {"ok", {}},
      {"yes, there", {}},
      {"a I x", {}},                  // one-letter pieces are always dropped
      {"é", {"é"}},                   // two bytes: kept
      {"St.-Jean/Nord", {"st", "jean", "nord"}},
      {"ÜBER Straße straße", {"über", "straße", "straße"}},  // lowered, not folded; repeats kept
      {"東京タワー", {"東京タワー"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_words(c.text), c.words) << c.text;
}

}  // namespace
}  // namespace vantu::unresolved_place

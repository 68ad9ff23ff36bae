#include "shared/capture_words.h"

#include <gtest/gtest.h>

namespace vantu::capture_words {
namespace {

TEST(FoldKey, KeepsLettersAndDigitsAndFoldsCommonAccents) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {" Über-Straße 12 ", "uberstraße12"},
      {"Buy milk!", "buymilk"},
      {"Crème Brûlée", "cremebrulee"},
      {"Æsir ðø", "æsirðø"},
      {"x² ÷ ¹ ©", "x²¹"},       // superscripts are numeric; ÷ and © are dropped
      {"ª", "ª"},               // U+00AA is alphabetic
      {"東京 タワー", "東京タワー"},
      {"!!!", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_key(c.text), c.key) << c.text;
}

}  // namespace
}  // namespace vantu::capture_words

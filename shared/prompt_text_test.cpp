#include "shared/prompt_text.h"

#include <gtest/gtest.h>

namespace vantu::prompt_text {
namespace {

TEST(ReplaceInvisible, EveryInvisibleCharacterBecomesOneSpace) {
  struct Case {
    const char* text;
    const char* one_line;
    const char* multi_line;
  } cases[] = {
      {"a\tb\r\nc", "a b  c", "a b \nc"},                    // CR LF: two spaces, or a space and the line feed
      {"zero\u200Bwidth", "zero width", "zero width"},        // Cf
      {"nb\u00A0sp\u3000x", "nb sp x", "nb sp x"},            // Zs
      {"l\u2028p\u2029", "l p ", "l p "},                     // Zl, Zp
      {"tag\U000E0041\U000E007F", "tag  ", "tag  "},          // tag characters
      {"\u00ADsoft\uFEFF", " soft ", " soft "},               // soft hyphen, byte-order mark
      {"  two  spaces  ", "  two  spaces  ", "  two  spaces  "},  // no trimming, no merging
      {"caf\u00E9 \u6771\u4EAC!", "caf\u00E9 \u6771\u4EAC!", "caf\u00E9 \u6771\u4EAC!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_invisible(c.text), c.one_line) << c.text;
    EXPECT_EQ(replace_invisible_multiline(c.text), c.multi_line) << c.text;
  }
}

TEST(ReplaceInvisible, InvalidUtf8PassesThroughUnchanged) {
  std::string text = "a\xFF\tb";
  EXPECT_EQ(replace_invisible(text), "a\xFF b");
}

}  // namespace
}  // namespace vantu::prompt_text

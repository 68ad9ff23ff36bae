#include "shared/prompt_text.h"

#include <gtest/gtest.h>

#include "shared/unicode.h"

namespace vantu::prompt_text {
namespace {

TEST(ReplaceInvisible, EachInvisibleCharacterBecomesOneSpace) {
  struct Case {
    std::string text;
    std::string one_line;
    std::string multi_line;
  } cases[] = {
      {"a\tb", "a b", "a b"},
      {"a\r\nb", "a  b", "a \nb"},
      {"a\nb", "a b", "a\nb"},
      {"zero\u200Bwidth", "zero width", "zero width"},
      {"  two  ", "  two  ", "  two  "},                      // runs kept, nothing trimmed
      {"nb\u00A0sp\u3000id", "nb sp id", "nb sp id"},          // Zs
      {"a\u2028b\u2029c", "a b c", "a b c"},                   // Zl, Zp
      {"\uFEFFbom\u00ADsoft\u202Ebidi", " bom soft bidi", " bom soft bidi"},  // Cf
      {"\x7F\u0085", "  ", "  "},                             // Cc beyond ASCII controls
      {"tag\U000E0041\U000E007F\U000E0000", "tag   ", "tag   "},
      {"\U0001F600 émoji", "\U0001F600 émoji", "\U0001F600 émoji"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_invisible(c.text), c.one_line);
    EXPECT_EQ(replace_invisible_multiline(c.text), c.multi_line);
    EXPECT_EQ(unicode::char_count(replace_invisible(c.text)), unicode::char_count(c.text));
  }
}

TEST(ReplaceInvisible, InvalidBytesPassThrough) {
  std::string text = "a\xFF\tb";
  EXPECT_EQ(replace_invisible(text), "a\xFF b");
}

}  // namespace
}  // namespace vantu::prompt_text

/*
 * Checks the Unicode functions against ICU's own properties for ASCII and against fixed examples
 * beyond it. The examples favour characters where bytes, UTF-16 units and code points differ, or
 * where a mapping changes the length. Each test calls the functions directly and shares no state
 * with the others.
 */
#include "shared/base/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace vantu::unicode {
namespace {

// The ASCII answers are taken without ICU; they must be ICU's own.
TEST(Unicode, AsciiPropertiesAsIcuHasThem) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const auto u = static_cast<UChar32>(c);
    EXPECT_EQ(is_white_space(c), static_cast<bool>(u_hasBinaryProperty(u, UCHAR_WHITE_SPACE))) << u;
    EXPECT_EQ(is_alphabetic(c), static_cast<bool>(u_hasBinaryProperty(u, UCHAR_ALPHABETIC))) << u;
    EXPECT_EQ(is_uppercase(c), static_cast<bool>(u_hasBinaryProperty(u, UCHAR_UPPERCASE))) << u;
    EXPECT_EQ(is_lowercase(c), static_cast<bool>(u_hasBinaryProperty(u, UCHAR_LOWERCASE))) << u;
    const auto type = u_charType(u);
    EXPECT_EQ(is_numeric(c), type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) << u;
  }
  // A bad byte after an ASCII run, and a good sequence between two.
  EXPECT_FALSE(is_valid_utf8("abcdefgh\x80"));
  // The literal is split before "def" because d is a hex digit and would extend the \xa9 escape.
  EXPECT_TRUE(is_valid_utf8("abc\xc3\xa9" "def"));
  EXPECT_FALSE(is_valid_utf8("abc\xc3"));
}

TEST(Unicode, Properties) {
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));  // zero-width space is a format character
  EXPECT_TRUE(is_alphabetic(U'ß'));
  EXPECT_TRUE(is_alphabetic(U'漢'));
  EXPECT_FALSE(is_alphabetic(U'5'));
  EXPECT_TRUE(is_numeric(U'5'));
  EXPECT_TRUE(is_numeric(U'²'));   // No
  EXPECT_TRUE(is_numeric(U'Ⅻ'));   // Nl
  EXPECT_TRUE(is_uppercase(U'Ä'));
  EXPECT_FALSE(is_uppercase(U'ä'));
}

TEST(Unicode, TrimUsesWhiteSpace) {
  EXPECT_EQ(trim("\u00A0 \t hello world\u3000\n"), "hello world");
  // U+200B lacks White_Space, so it stays and also shields what lies inside it.
  EXPECT_EQ(trim("\u200Bx\u200B"), "\u200Bx\u200B");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a "), "  a");
}

TEST(Unicode, SplitWhiteSpaceSkipsEmptyPieces) {
  using Words = std::vector<std::string_view>;
  // The pair of no-break spaces, and the space before U+3000, must not yield empty words.
  EXPECT_EQ(split_white_space("  a\u00A0\u00A0b\tc \u3000"), (Words{"a", "b", "c"}));
  EXPECT_EQ(split_white_space("x-y/z"), (Words{"x-y/z"}));
  EXPECT_TRUE(split_white_space(" \n ").empty());
}

TEST(Unicode, FullLowerCaseInTheRootLocale) {
  EXPECT_EQ(to_lower("HELLO"), "hello");
  EXPECT_EQ(to_lower("ÜBER STRASSE"), "über strasse");
  EXPECT_EQ(to_lower("İ"), "i\u0307");           // full mapping, not Turkish
  // The same capital sigma gives σ inside the word and ς at its end, so the mapping needs the
  // whole text, not single characters.
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");            // final sigma
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(ascii_lower("ÄBC"), "Äbc");
  EXPECT_TRUE(ascii_iequals("Hello", "hELLO"));
}

TEST(Unicode, LengthsCountCodePoints) {
  // These four characters take 1, 2, 3 and 4 bytes: 10 bytes and 5 UTF-16 units, but 4 code
  // points.
  EXPECT_EQ(char_count("añ漢😀"), 4u);
  EXPECT_EQ(truncate_chars("añ漢😀x", 4), "añ漢😀");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
  EXPECT_EQ(truncate_chars("😀😀", 1), "😀");
}

TEST(Unicode, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("añ😀"));
  EXPECT_FALSE(is_valid_utf8("a\xff"));
  // The bytes would decode to U+D800, which UTF-8 does not allow.
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\uFFFD" "b");
}

}  // namespace
}  // namespace vantu::unicode

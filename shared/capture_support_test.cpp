/*
 * Checks clip_report_text on both sides of its limit and with characters of one, two and four
 * bytes, so that counting bytes instead of characters would fail.
 */
#include "shared/capture_support.h"

#include <gtest/gtest.h>

#include "shared/base/unicode.h"

namespace vantu::capture_support {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ClipReportText, KeepsShortTextsAndCutsLongOnesByCharacters) {
  EXPECT_EQ(clip_report_text(""), "");
  std::string limit = repeat("a", 2000);
  EXPECT_EQ(clip_report_text(limit), limit);

  // One character over the limit already cuts 41, because 2,001 - 1,960 = 41.
  EXPECT_EQ(clip_report_text(repeat("a", 2001)), repeat("a", 1960) + "\u2026[cut 41 characters]");

  // Each é takes two bytes, so the kept part is 3,920 bytes long.
  std::string clipped = clip_report_text(repeat("é", 2500));
  EXPECT_EQ(clipped, repeat("é", 1960) + "\u2026[cut 540 characters]");
  EXPECT_TRUE(unicode::is_valid_utf8(clipped));

  // Two thousand four-byte characters are within the limit though 8,000 bytes long.
  std::string emoji = repeat("\U0001F600", 2000);
  EXPECT_EQ(clip_report_text(emoji), emoji);
}

}  // namespace
}  // namespace vantu::capture_support

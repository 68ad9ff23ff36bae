#include "app/model/clip_chars.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace {

TEST(ClipChars, TrimsAndCutsBackToALateSpace) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view expected;
  };
  const Case cases[] = {
      {"  short  ", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"", 5, ""},
      // Seven characters before the space, more than 6 (0.6 × 10): the cut goes back to it.
      {"abcdefg hijkl", 10, "abcdefg\u2026"},
      // Six characters before the space are not more than 6: the cut stays at 10.
      {"abcdef ghijkl", 10, "abcdef ghi\u2026"},
      // Four two-byte letters before the space: eight bytes but four
      // characters, so the space is early and the cut stays at 10.
      {"\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 10,
       "\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9\u2026"},
      // Seven three-byte letters before the space are more than 6: cut back to it.
      {"\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5 \u65e5\u65e5\u65e5\u65e5", 10,
       "\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u2026"},
      {"abcdefghijklmnop", 10, "abcdefghij\u2026"},
      // Characters, not bytes, are counted: ten two-byte letters fit.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 10,
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 10,
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_chars(c.text, c.max), c.expected) << c.text;
}

}  // namespace
}  // namespace vantu::pipeline

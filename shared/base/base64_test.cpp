/*
 * Round-trips prefixes of zero to eight bytes, which covers each padding case, and checks that
 * wrong lengths, stray characters, misplaced padding and nonzero spare bits are refused.
 */
#include "shared/base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vantu::base64 {
namespace {

TEST(Base64, EncodesAndDecodesEveryTailLength) {
  // The explicit length keeps the leading zero byte from ending the string.
  const std::string bytes("\x00\xff\x10 foo\xfe", 8);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string part = bytes.substr(0, n);
    auto back = decode(encode(part));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, part);
  }
  EXPECT_EQ(encode("fo"), "Zm8=");
  EXPECT_EQ(encode("\xff"), "/w==");
}

TEST(Base64, RefusesEveryTextThatIsNotCanonical) {
  for (const char* text : {"Zm8", "Zm8==", "Zm=8", "====", "Zg=A", "Zm8\n", "Zm-=", "Zh==", "Zm9=", " Zm8="}) {
    auto decoded = decode(text);
    EXPECT_FALSE(decoded) << text;
    if (!decoded) {
      EXPECT_TRUE(decoded.error().starts_with("invalid base64")) << decoded.error();
    }
  }
}

}  // namespace
}  // namespace vantu::base64

/*
 * Checks the order keys by fixed examples, by their error texts and by random pairs. The random
 * part tests the properties that callers depend on: a new key is strictly inside its bounds, valid
 * itself and not much longer than they are.
 */
#include "core/store/fracidx.h"

#include <gtest/gtest.h>

#include <random>

namespace vantu::fracidx {
namespace {

using Opt = std::optional<std::string_view>;

// An empty bound is an open end. For "V" and "VV" the shared "V" is kept and the rest is halfway
// from 0 to 31, rounded up to 16, "G", hence "VG".
TEST(Fracidx, WorkedValues) {
  struct Case {
    Opt lower, upper;
    std::string expected;
  } cases[] = {
      {{}, {}, "V"},     {"V", {}, "l"},      {{}, "V", "G"},    {"V", "W", "VV"},  {"V", "VV", "VG"},
      {"z", {}, "zV"},   {{}, "1", "0V"},     {"0V", "1", "0l"}, {"9", "B", "A"},   {{}, "0V", "0G"},
  };
  for (const auto& c : cases) {
    auto key = key_between(c.lower, c.upper);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(*key, c.expected) << c.lower.value_or("-") << " .. " << c.upper.value_or("-");
  }
}

TEST(Fracidx, KeyAfter) {
  EXPECT_EQ(key_after({}), "V");
  EXPECT_EQ(key_after("y"), "z");
  EXPECT_EQ(key_after("z"), "zV");
  EXPECT_EQ(key_after("Az"), "AzV");
  EXPECT_EQ(key_after("Z"), "a");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(key_after(""), "V");
  EXPECT_EQ(key_after("a0"), "V");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "fracidx: unusable last key \"\" - restarting the run\n"
            "fracidx: unusable last key \"a0\" - restarting the run\n");
  // 31 keys of each length, one character longer every 31 keys.
  std::string key = key_after({});
  // "V" is digit 31 and "z" is 61, so 30 steps use up the first length.
  for (int i = 1; i < 31; ++i) key = key_after(key);
  EXPECT_EQ(key, "z");
  EXPECT_EQ(key_after(key), "zV");
}

TEST(Fracidx, Errors) {
  EXPECT_EQ(key_between("a", "a").error(), "keys out of order: \"a\" is not below \"a\"");
  EXPECT_EQ(key_between("b", "a").error(), "keys out of order: \"b\" is not below \"a\"");
  EXPECT_EQ(key_between("A0", {}).error(), "lower key \"A0\" is not a valid order key");
  EXPECT_EQ(key_between({}, "").error(), "upper key \"\" is not a valid order key");
  // "a!" does sort above "a", so it is the character and not the order that is refused.
  EXPECT_EQ(key_between("a", "a!").error(), "upper key \"a!\" is not a valid order key");
}

TEST(Fracidx, BetweenIsStrictlyInsideAndShort) {
  // The fixed seed makes each run test the same pairs, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(1, 4), digit(0, 61);
  auto random_key = [&] {
    std::string k;
    int n = len(rng);
    for (int i = 0; i < n; ++i) k += kDigits[static_cast<std::size_t>(digit(rng))];
    while (!k.empty() && k.back() == '0') k.pop_back();
    // Dropping trailing zeros may leave nothing, as for "00"; "1" then stands in as a valid key.
    return k.empty() ? std::string("1") : k;
  };
  for (int i = 0; i < 2000; ++i) {
    std::string a = random_key(), b = random_key();
    if (a == b) continue;
    if (b < a) std::swap(a, b);
    auto r = key_between(a, b);
    ASSERT_TRUE(r) << a << " " << b;
    EXPECT_TRUE(a < *r && *r < b) << a << " " << *r << " " << b;
    EXPECT_TRUE(is_valid_key(*r));
    // One digit more than the longer bound is the most a single insertion may cost.
    EXPECT_LE(r->size(), std::max(a.size(), b.size()) + 1);
  }
  // Repeatedly narrowing towards one bound never fails.
  std::string upper = "W";
  // Each result becomes the next upper bound, so the gap above "V" keeps shrinking and the keys
  // must grow longer to fit.
  for (int i = 0; i < 200; ++i) {
    auto r = key_between("V", upper);
    ASSERT_TRUE(r);
    ASSERT_TRUE("V" < *r && *r < upper);
    upper = *r;
  }
}

}  // namespace
}  // namespace vantu::fracidx

/*
 * Pins the fallback and limits of the lifetime text, and the ways an id token can fail to yield an
 * email.
 */
#include "app/accounts/tokens.h"

#include <gtest/gtest.h>

#include "testing/fake_identity.h"

namespace vantu::firebase_auth {
namespace {

TEST(TokenLifetime, ReadsDigitsAndClamps) {
  // "30" is raised to 60 and "999999" lowered to 86400. "+" alone has no digits left after the
  // sign and, like the 23-digit number that overflows, gives the default.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"3600", 3600}, {"30", 60},    {"999999", 86400}, {"", 3600},  {"abc", 3600},
      {"-5", 3600},   {"+120", 120}, {"+", 3600},       {"60", 60},  {"99999999999999999999999", 3600},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(token_lifetime(text), seconds) << text;
}

TEST(EmailFromIdToken, ReadsTheTrimmedClaim) {
  using testing::FakeIdentity;
  EXPECT_EQ(email_from_id_token(FakeIdentity::id_token_with_claims(R"({"email":" a@b.c "})")), "a@b.c");
  EXPECT_EQ(email_from_id_token(FakeIdentity::id_token_with_claims(R"({"email":"   "})")), std::nullopt);
  EXPECT_EQ(email_from_id_token(FakeIdentity::id_token_with_claims(R"({"email":5})")), std::nullopt);
  EXPECT_EQ(email_from_id_token("single-piece"), std::nullopt);
  // {"email":"a@b.c"} with its base64 padding kept.
  EXPECT_EQ(email_from_id_token("x.eyJlbWFpbCI6ImFAYi5jIn0=.s"), std::nullopt);
  // The same payload without its "=" is accepted.
  EXPECT_EQ(email_from_id_token("x.eyJlbWFpbCI6ImFAYi5jIn0.s"), "a@b.c");
}

}  // namespace
}  // namespace vantu::firebase_auth

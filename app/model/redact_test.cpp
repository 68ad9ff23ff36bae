#include "app/model/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace vantu::redact {
namespace {

TEST(RedactSecrets, EveryRowInOrder) {
  const std::string a20 = "abcdefghij0123456789";
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"nothing secret here, just max tokens of 800", "nothing secret here, just max tokens of 800"},
      {"a\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\nmid\n"
       "-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----\nz",
       "a\n[REDACTED:private-key]\nmid\n[REDACTED:private-key]\nz"},
      {"before\n-----BEGIN OPENSSH PRIVATE KEY-----\nabc\ndef", "before\n[REDACTED:private-key-truncated]"},
      {"use sk-ant-api03-" + a20 + "xyz now", "use [REDACTED:anthropic-key] now"},
      {"use sk-ant-admin01-" + a20 + " now", "use [REDACTED:anthropic-key] now"},
      {"use sk-proj-" + a20 + "_x now", "use [REDACTED:openai-key] now"},
      {"use sk-svcacct-" + a20 + " now", "use [REDACTED:openai-key] now"},
      {"use sk-" + a20 + "T3BlbkFJ" + a20 + " now", "use [REDACTED:openai-key] now"},
      {"use sk-or-v1-" + a20 + "abcd now", "use [REDACTED:openrouter-key] now"},
      {"use sk-" + a20 + " now", "use [REDACTED:api-key] now"},
      {"use sk-live-" + a20 + " now", "use [REDACTED:api-key] now"},
      {"use sk_live_abcdef012345 and rk_test_abcdefghij", "use [REDACTED:stripe-key] and [REDACTED:stripe-key]"},
      {"use ghp_" + a20 + "ABCDEFGHIJKLMNOP now", "use [REDACTED:github-token] now"},
      {"use ghs_" + a20 + " now", "use [REDACTED:github-token] now"},
      {"use github_pat_11ABCDEFG0_" + a20 + " now", "use [REDACTED:github-token] now"},
      {"use AKIAIOSFODNN7EXAMPLE and A3TXIOSFODNN7EXAMPLE", "use [REDACTED:aws-access-key] and [REDACTED:aws-access-key]"},
      {"use NPM_" + a20 + "abcdefghij012345 now", "use [REDACTED:npm-token] now"},
      {"use AIza" + a20 + "abcdefghij_-123 now", "use [REDACTED:gcp-key] now"},
      {"use xoxb-1234567890-abcdefXYZ now", "use [REDACTED:slack-token] now"},
      {"use xapp-1-A0123BCD-4567-abc123def now", "use [REDACTED:slack-token] now"},
      {"post to https://hooks.slack.com/services/T0000/B0000/" + a20 + a20 + a20 + "TAIL",
       "post to https://[REDACTED:slack-webhook]" + a20.substr(8) + "TAIL"},
      {"use eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dozjgNryP4J3jVmNHl0w now", "use [REDACTED:jwt] now"},
      {"use eyJhbGciOiJIUzI1NiJ9.abcdefgh.abcdef now", "use [REDACTED:jwt] now"},
      {"db at postgres://admin:hunter2@db.example:5432/app", "db at postgres://admin:[REDACTED:password]@db.example:5432/app"},
      {"db at MySQL://root:pa:ss@localhost/x", "db at MySQL://root:[REDACTED:password]@localhost/x"},
      {"Authorization: bearer    abcdefghijklmnop==", "Authorization: Bearer [REDACTED:token]"},
      {"needs basic authentication", "needs Basic [REDACTED:token]"},
      {"use ya29.a0AfH6SMBx-abcdefghijk now", "use [REDACTED:google-oauth-token] now"},
      {"use 1//0g" + a20 + " now", "use [REDACTED:google-refresh-token] now"},
      {"in it aws_secret_access_key=\"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\" ok",
       "in it aws_secret_access_key=\"[REDACTED:aws-secret-key]\" ok"},
      {"in it aws secret: wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEYMORE",
       "in it aws secret: [REDACTED:aws-secret-key]MORE"},
      {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEYMORE",
       "aws_secret_access_key = [REDACTED:secret]"},
      {"max_tokens: 800", "max_tokens: [REDACTED:secret]"},
      {"export DB_PASSWORD=\"s3cr3t value\"", "export DB_PASSWORD=[REDACTED:secret]"},
      {"The TOKEN = 5", "The TOKEN = 5"},
      {"password:   ", "password:   "},
      {"password:\nnext line here", "password:\n[REDACTED:secret]"},
      {"{\n  \"api_key\": \"abc\",\n  \"name\": \"x\"\n}", "{\n  \"api_key\": [REDACTED:secret]\n  \"name\": \"x\"\n}"},
      {"{\"api_key\": \"abc\"}", "{\"api_key\": \"abc\"}"},
      // A later row takes an earlier marker into its match.
      {"OPENAI_API_KEY=sk-proj-" + a20, "OPENAI_API_KEY=[REDACTED:secret]"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace vantu::redact

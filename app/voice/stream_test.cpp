/*
 * Exercises the voice stream at two levels. The first test feeds statuses and bodies straight to
 * voice_stream_url with a fixed time. The fixture tests run speak_stream through a real HTTP
 * client against a scripted local gateway, then inspect both the returned sentence and the
 * requests the gateway recorded. The built-in service address is overridden for the length of a
 * scope, because the URL check compares against it.
 */
#include "app/voice/stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/accounts/coordinator.h"
#include "app/net/http_client.h"
#include "app/shell/test_app.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::tts {
namespace stream_test {

using testing::FakeModelGateway;

// A fixed present, so that the expiry rows can sit exactly on the limit and one millisecond past
// it.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Covers the vetting row by row. Some rows break more than one rule, and the sentence they expect
// shows which check runs first.
TEST(VoiceStreamUrl, ChecksTheAnswerInOrder) {
  // The built-in and the chosen address differ in their port, so the row with a URL on port 8
  // proves that the chosen one is not accepted. The built-in value ends in a slash, yet the
  // expected prefix has a single slash before "ai".
  vantu::testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", "http://127.0.0.1:9/"};
  vantu::testing::ScopedEnv chosen{"VANTU_SYNC_URL", "http://127.0.0.1:8"};
  const std::string prefix = "http://127.0.0.1:9/ai/speech/";
  const std::string url = prefix + "abc";
  // Closes the "url" string and appends further members, which therefore have to start with a
  // comma; an empty argument gives an object with the URL alone.
  const auto answer = [&](std::string_view members) { return R"({"url":")" + url + "\"" + std::string(members) + "}"; };
  // The row with -3 plays and an expiry of 0 fails both limits and expects the plays sentence, so
  // plays are checked first. The 400 and 500 rows with a good URL show that the status wins over
  // the body. The largest unsigned count lies beyond the signed range and is treated as if it were
  // absent.
  const struct {
    std::uint16_t status;
    std::string body;
    std::expected<std::string, StreamRefusal> result;
  } kCases[] = {
      {200, answer(""), url},
      {201, answer(R"(,"plays":1.5,"expires_at_ms":"soon")"), url},
      {200, answer(R"(,"plays":0)"), std::unexpected(StreamRefusal{"the voice stream url had no plays left"})},
      {200, answer(R"(,"plays":-3,"expires_at_ms":0)"), std::unexpected(StreamRefusal{"the voice stream url had no plays left"})},
      {200, answer(R"(,"plays":18446744073709551615)"), url},
      {200, answer(",\"expires_at_ms\":" + std::to_string(kNow)),
       std::unexpected(StreamRefusal{"the voice stream url had already expired"})},
      {200, answer(",\"expires_at_ms\":" + std::to_string(kNow + 1)), url},
      {200, R"({"url":")" + prefix + "\"}", std::unexpected(StreamRefusal{"the voice stream gave no playable url"})},
      {200, R"({"url":"http://127.0.0.1:8/ai/speech/abc"})",
       std::unexpected(StreamRefusal{"the voice stream gave no playable url"})},
      {200, R"({"url":7})", std::unexpected(StreamRefusal{"the voice stream gave no playable url"})},
      {200, "", std::unexpected(StreamRefusal{"the voice stream answered something unreadable"})},
      {413, "", std::unexpected(StreamRefusal{"the voice stream would not take this text (413)", true})},
      {400, answer(""), std::unexpected(StreamRefusal{"the voice stream would not take this text (400)", true})},
      {500, answer(""), std::unexpected(StreamRefusal{"the voice stream was refused (500)"})},
  };
  for (const auto& c : kCases) EXPECT_EQ(voice_stream_url(c.status, c.body, kNow), c.result) << c.status << " " << c.body;
}

// A signed-in account whose relay is the fake gateway, in a headless app
// with the widget showing.
struct SpeakStream : ::testing::Test {
  // Has to be declared before the built-in override, whose initializer reads this gateway's
  // address; members are initialized in the order of declaration.
  FakeModelGateway gateway;
  vantu::testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", gateway.base_url().c_str()};
  lib::test_support::TestApp app{{}, std::make_shared<net::HttpClient>()};
  // Handed to speak_stream explicitly, so the tests use the three-argument overload and not the
  // process-wide coordinator.
  AuthCoordinator auth;

  void SetUp() override {
    // The session is installed under the coordinator's current generation and expires an hour
    // ahead on the coordinator's own clock. A failed assertion here keeps the test body from
    // running.
    auto installed = firebase_auth::install_session(
        auth, auth.generation.load(), AuthSession{"token-ann", "uid-ann", std::nullopt, auth.clock() + std::chrono::hours(1)},
        "refresh-ann");
    ASSERT_TRUE(installed) << installed.error();
  }
  // Lies under the overridden built-in address, so it meets the prefix check.
  std::string answer_url() const { return gateway.base_url() + "/ai/speech/t1"; }
};

TEST_F(SpeakStream, PostsTheTextToTheRelayAndReturnsTheUrl) {
  gateway.script({.body = R"({"url":")" + answer_url() + R"(","plays":3})"});
  // One space and 499 letters make exactly 500 characters, so the two-byte character that follows
  // is number 501. The body expected below keeps the leading space and drops that character whole,
  // with no stray byte left.
  const std::string text = " " + std::string(499, 'a') + "\xc3\xa9 tail";
  auto url = lib::speak_stream(app.app, text, auth);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, answer_url());
  auto sent = gateway.requests();
  // Fatal on a mismatch, since the lines below index the first request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/ai/speech");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer token-ann");
  EXPECT_EQ(json::parse(sent[0].body).value(), json::Value({{"text", " " + std::string(499, 'a')}}));
}

TEST_F(SpeakStream, RefusalsAreWordedForTheUser) {
  // In the last row the body is cut after 5 bytes. It then reads as empty and fails as unreadable
  // JSON, not as a transport error.
  const struct {
    FakeModelGateway::Answer answer;
    std::string error;
  } kCases[] = {
      {{.status = 413}, "this reply: the voice stream would not take this text (413)"},
      {{.status = 500, .body = "{}"}, "the voice stream was refused (500)"},
      {{.body = R"({"url":")" + answer_url() + "\"}", .cut_after = 5}, "the voice stream answered something unreadable"},
  };
  for (const auto& c : kCases) {
    gateway.script(c.answer);
    EXPECT_EQ(lib::speak_stream(app.app, "", auth).error(), c.error);
  }
  // An empty text is not held back: it is posted like any other.
  EXPECT_EQ(json::parse(gateway.requests().back().body).value(), json::Value({{"text", ""}}));

  // Shadows the fixture's override until this test ends and points at a port where no answer is
  // expected. The rest of the sentence comes from the client, so just its opening is compared.
  vantu::testing::ScopedBuiltinValue closed{"VANTU_BUILTIN_SYNC_URL", "http://127.0.0.1:1"};
  auto unreachable = lib::speak_stream(app.app, "hi", auth);
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("the voice stream could not be reached: ")) << unreachable.error();
}

TEST_F(SpeakStream, NotOfferedWithAnOwnKeyOrWithoutAnAccount) {
  app.state().api_key.set(std::string("sk-own"));
  EXPECT_EQ(lib::speak_stream(app.app, "hi", auth).error(), "not offered: this computer uses its own OpenRouter key");
  // The key is removed again so that the second refusal can come from the missing account alone.
  app.state().api_key.set(std::nullopt);
  ASSERT_TRUE(firebase_auth::clear_session(auth));
  EXPECT_EQ(lib::speak_stream(app.app, "hi", auth).error(), "not offered: no streamed voice for this account");
  // Both refusals happened before any request reached the gateway.
  EXPECT_EQ(gateway.request_count(), 0u);
}

}  // namespace stream_test
}  // namespace vantu::tts

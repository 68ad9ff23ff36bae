/*
 * Calls both read-back commands through the route table with a fake model gateway behind them,
 * checking the answer text and how many requests got through. The request count matters as much as
 * the text, because a quiet or refused command must not reach the gateway.
 */
#include "app/ipc/speech_bodies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/ipc/test_support.h"
#include "app/net/http_client.h"
#include "app/shell/test_app.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::ipc {
namespace speech_bodies_test {

using testing::call_text;
using vantu::testing::FakeModelGateway;

// Both read-back commands through the route table, with an own key that
// would reach the fake gateway.
struct ReadBack : ::testing::Test {
  // Members are built in this order: the gateway has to exist before its address goes into the
  // environment, and the address is set before the app is built.
  FakeModelGateway gateway;
  vantu::testing::ScopedEnv openrouter{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  lib::test_support::TestApp app{{}, std::make_shared<net::HttpClient>()};

  void SetUp() override { app.state().api_key.set(std::string("sk-own")); }
};

TEST_F(ReadBack, QuietUnlessTheWidgetShows) {
  // The widget exists but is hidden.
  EXPECT_EQ(call_text("speak_summary", R"({"text":"hello"})", &app.app), "ok: null");
  // Empty text still gives null, so the widget is checked before the text.
  EXPECT_EQ(call_text("speak_stream", R"({"text":""})", &app.app), "ok: null");

  // No widget window at all, and no state to look at either.
  platform::fake::Desktop bare;
  lib::AppHandle handle{bare.services(), std::make_shared<lib::Runtime>(2, 16)};
  EXPECT_EQ(call_text("speak_summary", R"({"text":"hello"})", &handle), "ok: null");
  EXPECT_EQ(call_text("speak_stream", R"({"text":"hello"})", &handle), "ok: null");
  EXPECT_EQ(gateway.request_count(), 0u);
}

TEST_F(ReadBack, AnUnansweredVisibilityQuestionCountsAsShowing) {
  // When the visibility query itself fails, the commands go ahead, so each one answers with its
  // own refusal instead of null.
  app.desktop.windows->fail("is_visible", "no display");
  EXPECT_EQ(call_text("speak_summary", R"({"text":"  "})", &app.app), "Nothing to speak");
  EXPECT_EQ(call_text("speak_stream", R"({"text":"hi"})", &app.app),
            "not offered: this computer uses its own OpenRouter key");
  EXPECT_EQ(gateway.request_count(), 0u);
}

TEST_F(ReadBack, SummaryIsReadThroughTheOwnKey) {
  // The widget starts hidden, so it must be shown before any speech is requested.
  ASSERT_TRUE(app.desktop.windows->show("widget"));
  gateway.script({.body = FakeModelGateway::event_stream(
                      {R"({"choices":[{"delta":{"audio":{"data":"AAE=","transcript":"Hello."}}}]})"})});
  const std::string answer = call_text("speak_summary", R"({"text":"hello"})", &app.app);
  EXPECT_TRUE(answer.starts_with("ok: \"data:audio/wav;base64,UklGR")) << answer;
  ASSERT_EQ(gateway.request_count(), 1u);
  EXPECT_EQ(gateway.requests()[0].header("authorization"), "Bearer sk-own");

  // With the key gone, the same call gets the sentence about the missing key.
  app.state().api_key.set(std::nullopt);
  EXPECT_EQ(call_text("speak_summary", R"({"text":"hello"})", &app.app),
            "No OpenRouter key is set. Add one in Settings - speech, the organiser and reading answers aloud all need it.");
}

}  // namespace speech_bodies_test
}  // namespace vantu::ipc

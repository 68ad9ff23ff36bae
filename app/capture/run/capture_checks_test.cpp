#include "app/capture/run/capture_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/accounts/test_support.h"
#include "app/accounts/captures_savepoint.h"
#include "app/capture/records/pending.h"
#include "app/capture/run/retry_check.h"
#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "app/rules/snapshot_check.h"
#include "app/shell/test_app.h"
#include "app/spellings/capture_spellings.h"
#include "core/rules/store.h"
#include "shared/spelling_records.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::pipeline {
namespace capture_checks_test {

using capture_recovery::Pending;
using prompt_text::PromptSpelling;

constexpr std::string_view kCancelled = "Capture cancelled.";

// A signed-out program with AI consent and every context source allowed,
// one learned spelling, and a typed capture that may go on.
struct Checks : ::testing::Test {
  accounts_test::AuthFixture auth;
  lib::test_support::TestApp app{consenting()};
  Pending pending;
  std::vector<PromptSpelling> starting;

  static settings::Settings consenting() {
    settings::Settings s;
    s.ai_consent_at = "2026-01-01T00:00:00Z";
    s.triage.enabled = s.triage.screenshots = s.triage.clipboard = s.triage.codebase = s.triage.github = true;
    return s;
  }

  void SetUp() override {
    sql("INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Work', 'a0')");
    sql("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Call John')");
    add_spelling("Jon", "John");
    auto loaded = spellings::load_for_capture(app.state(), auth.auth, auth_coordinator::take_stamp(auth.auth));
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 1u);
    starting = *loaded;
    pending.gen = app.state().capture_generation.load();
    pending.account = auth_coordinator::take_stamp(auth.auth);
    pending.input_kind = "typed";
    pending.rules_snapshot.owner = "local";
    pending.rules_snapshot.ready = true;
  }

  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto store = app.state().store.lock();
    auto done = store::execute(*store, text, args...);
    ASSERT_TRUE(done) << text << ": " << done.error().message;
  }
  void add_spelling(const std::string& heard, const std::string& written) {
    spellings::Hint hint{heard, written, "Call " + written, "t1", "c1", "p1", "2026-03-01T10:00:00Z"};
    sql("INSERT INTO learned_spellings (owner_id, id, body, seq) VALUES ('local', ?1, ?2, 0)",
        spellings::spelling_id(heard, written), spellings::serialize_hint(hint));
  }
  void cancel() { app.state().capture_generation.fetch_add(1); }
  void set_settings(auto change) {
    app.state().settings.with([&](settings::Settings& s) { change(s); });
  }
  std::expected<void, std::string> organizer() {
    return check_organizer_capture(app.state(), auth.auth, pending, starting)();
  }
  std::expected<void, std::string> rerun(bool voice) {
    return check_rerun_capture(app.state(), auth.auth, pending.account, voice, starting)();
  }
};

TEST_F(Checks, AnUntouchedCapturePassesBoth) {
  pending.input_kind = "voice";
  EXPECT_TRUE(organizer());
  EXPECT_TRUE(rerun(true));
}

TEST_F(Checks, TheEarliestStepWins) {
  cancel();
  auth.sign_in("u1");
  EXPECT_EQ(organizer().error(), kCancelled);

  pending.gen = app.state().capture_generation.load();
  EXPECT_EQ(organizer().error(), auth_coordinator::kAccountChanged);
  EXPECT_EQ(rerun(false).error(), auth_coordinator::kAccountChanged);
}

TEST_F(Checks, WithdrawnConsentCancelsTheCapture) {
  set_settings([](settings::Settings& s) { s.ai_consent_at.reset(); });
  EXPECT_EQ(organizer().error(), kCancelled);
  EXPECT_TRUE(rerun(false));
}

TEST_F(Checks, ChangedSpellingsStopOnlyVoiceCaptures) {
  add_spelling("Kait", "Kate");
  EXPECT_TRUE(organizer());  // typed
  EXPECT_TRUE(rerun(false));
  pending.input_kind = "voice";
  EXPECT_EQ(organizer().error(), spellings::kSpellingsChanged);
  EXPECT_EQ(rerun(true).error(), spellings::kSpellingsChanged);
  starting.clear();
  add_spelling("Jonn", "John");
  EXPECT_EQ(rerun(true).error(), spellings::kSpellingsChanged);
}

TEST_F(Checks, ADisabledContextSourceStopsTheOrganiserOnly) {
  set_settings([](settings::Settings& s) { s.triage.enabled = false; });
  EXPECT_TRUE(organizer());  // no context carried
  pending.screenshot_jpeg_b64 = "/9j/";
  EXPECT_EQ(organizer().error(), lib::kContextSourceDisabled);
  EXPECT_TRUE(rerun(false));
}

TEST_F(Checks, ChangedRulesStopTheOrganiserOnly) {
  rules::Rule rule;
  rule.id = "r1";
  rule.instruction = "Keep it short";
  rule.state = rules::RuleState::Active;
  pending.rules_snapshot.effective.push_back(rule);
  EXPECT_EQ(organizer().error(), rules::kRulesChanged);
  cancel();
  set_settings([](settings::Settings& s) { s.triage = {}; });
  pending.clip_text = "copied";
  EXPECT_TRUE(rerun(false));
}

TEST_F(Checks, AFailureAfterTheFirstAnswerEndsTheModelCall) {
  vantu::testing::FakeModelGateway gateway;
  vantu::testing::ScopedEnv base{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  net::HttpClient client;
  // Unusable, so that a passing check would be followed by a re-ask.
  gateway.script({.body = vantu::testing::FakeModelGateway::chat_answer("not json")});
  gateway.script({.body = vantu::testing::FakeModelGateway::chat_answer(R"({"actions":[]})")});
  prompt::PromptInput input{.transcript = "buy milk", .now = "Monday 2026-12-14 09:00"};
  // The capture is cancelled while its first answer is on the way.
  llm::AttemptObserver cancel_on_answer = [this](const net::CompletionRecord&) { cancel(); };
  auto result = llm::chat_json(client, net::AiRoute{net::AiRoute::OwnKey{"sk"}}, "test/model", input, false,
                               std::nullopt, check_organizer_capture(app.state(), auth.auth, pending, starting),
                               cancel_on_answer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCancelled);
  EXPECT_EQ(gateway.request_count(), 1u);
}

}  // namespace capture_checks_test
}  // namespace vantu::pipeline

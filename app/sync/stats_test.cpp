/*
 * Checks the log statistics from the JSON text up to the whole command. The record test calls
 * read_log_stats and to_json directly; the others run sync_log_stats in a TestApp against an HTTP
 * fake of the sync service. They tell three outcomes apart: statistics, none, and an error
 * sentence. Where no address or token is to be had, they also check that no request went out.
 */
#include "app/sync/stats.h"

#include <gtest/gtest.h>

#include "app/accounts/test_support.h"
#include "app/shell/test_app.h"
#include "app/base/logging.h"
#include "app/accounts/service_client.h"
#include "testing/fake_identity.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::sync_loop {
namespace {

using testing::FakeSyncHttp;
using testing::FakeSyncService;

// Members in reverse order, an unknown one and a negative time: none of these may disturb the
// reading.
constexpr auto kStats =
    R"({"observed_since_ms":-5,"extra":[1],"live_tasks":2,"total_entries":9,"entries_last_hour":3,)"
    R"("project_name":"Plans","project_id":"P"})";

TEST(LogStatsRecord, ReadsTheSixMembersAndWritesThemInOrder) {
  auto stats = read_log_stats(kStats);
  ASSERT_TRUE(stats.has_value()) << stats.error();
  EXPECT_EQ(json::dump(to_json(*stats)),
            R"({"project_id":"P","project_name":"Plans","entries_last_hour":3,"total_entries":9,)"
            R"("live_tasks":2,"observed_since_ms":-5})");
  // One fault each: live_tasks missing, project_id twice, a negative count, a number sent as a
  // string, and text after the object.
  const char* unreadable[] = {
      R"({"project_id":"P","project_name":"Plans","entries_last_hour":3,"total_entries":9,"observed_since_ms":0})",
      R"({"project_id":"P","project_id":"P","project_name":"","entries_last_hour":3,"total_entries":9,"live_tasks":2,"observed_since_ms":0})",
      R"({"project_id":"P","project_name":"","entries_last_hour":-3,"total_entries":9,"live_tasks":2,"observed_since_ms":0})",
      R"({"project_id":"P","project_name":"","entries_last_hour":3,"total_entries":9,"live_tasks":"2","observed_since_ms":0})",
      R"({"project_id":"P","project_name":"","entries_last_hour":3,"total_entries":9,"live_tasks":2,"observed_since_ms":0} x)",
  };
  for (const char* text : unreadable) EXPECT_FALSE(read_log_stats(text).has_value()) << text;
}

class SyncLogStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http.add_account("token-uid-ann", "uid-ann");
    // The extra slashes must be trimmed before "/stats" is added.
    app.state().settings.with([this](settings::Settings& s) { s.sync_url = http.base_url() + "//"; });
    f.sign_in("uid-ann");
  }
  // Folds the three outcomes into one string for easy comparison: the error sentence, the record
  // as JSON, or "null" for none.
  std::string answer(std::string_view project_id) {
    auto stats = sync_log_stats(app.app, f.auth, project_id);
    if (!stats) return stats.error();
    return *stats ? json::dump(to_json(**stats)) : "null";
  }

  testing::ScopedEnv key{"VANTU_FIREBASE_API_KEY", "k"};
  testing::ScopedEnv token_url{"VANTU_SECURE_TOKEN_URL", "http://127.0.0.1:1/v1"};
  // With neither the variable nor the built-in value set, the address comes from the sync_url
  // setting.
  testing::ScopedEnv sync_url{"VANTU_SYNC_URL", nullptr};
  testing::ScopedBuiltinValue builtin_url{"VANTU_BUILTIN_SYNC_URL", nullptr};
  lib::test_support::TestApp app;
  accounts_test::AuthFixture f;  // over the app's credential store
  FakeSyncService service;
  FakeSyncHttp http{service};
};

TEST_F(SyncLogStatsTest, AsksWithTheTwoHeadersAndHandsTheStatsOn) {
  // The space, the slash and the two-byte character must all be escaped in the query to come back
  // unchanged on the service's side.
  http.set_stats("a b/\xc3\xa9", kStats);
  EXPECT_EQ(answer("a b/\xc3\xa9"), json::dump(to_json(*read_log_stats(kStats))));
  auto requests = http.requests("GET /stats");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].params.at("project_id"), "a b/\xc3\xa9");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer token-uid-ann");
  EXPECT_EQ(requests[0].header("x-vantu-sync-version"), "4");
  EXPECT_EQ(requests[0].header("x-vantu-client"), "");
}

TEST_F(SyncLogStatsTest, RefusalsAreNullOtherFailuresASentence) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // 299 still counts as success, so its "{}" reaches the parser and fails there. A missing member
  // is reported at the closing brace: column 2 in "{}", column 98 in the last body.
  const Case cases[] = {
      {404, "gone", "null"},
      {403, "not yours", "null"},
      {500, "boom", "could not read log statistics (500 Internal Server Error)"},
      {299, "{}", "the log statistics could not be read: missing field `project_id` at line 1 column 2"},
      {200, R"({"project_id":"P","project_name":"","entries_last_hour":1,"total_entries":1,"observed_since_ms":0})",
       "the log statistics could not be read: missing field `live_tasks` at line 1 column 98"},
  };
  for (const auto& c : cases) {
    http.fail("GET /stats", c.status, c.body);
    EXPECT_EQ(answer("P"), c.expected) << c.status;
  }
  EXPECT_EQ(answer("never-shared"), "null");  // the service answers 404
  // One byte past the limit, so the answer counts as too large whatever it holds.
  http.oversize("GET /stats", kMaxStatsBytes + 1);
  EXPECT_EQ(answer("P"), kTooMuchData);
  http.cut_off("GET /stats", kStats);
  std::string cut = answer("P");
  EXPECT_TRUE(cut.starts_with("the log statistics could not be read: ")) << cut;
}

TEST_F(SyncLogStatsTest, NoServiceOrNobodySignedInIsNullWithoutARequest) {
  logging::LogCapture log;
  ASSERT_TRUE(firebase_auth::clear_session(f.auth).has_value());
  EXPECT_EQ(answer("P"), "null");
  // This address is not accepted as a service, so signing in again does not help. The log line is
  // expected once over both calls: being signed out does not write it.
  app.state().settings.with([](settings::Settings& s) { s.sync_url = "http://sync.example"; });
  f.sign_in("uid-ann");
  EXPECT_EQ(answer("P"), "null");
  EXPECT_TRUE(http.requests().empty());
  EXPECT_EQ(log.count("sharing: no sync service - VANTU_SYNC_URL is unset and so is the sync_url setting"), 1u);
}

TEST_F(SyncLogStatsTest, ATokenThatIsNotReadyInTimeIsNull) {
  testing::FakeIdentity identity;
  testing::ScopedEnv slow_tokens{"VANTU_SECURE_TOKEN_URL", identity.base_url().c_str()};
  f.sign_in("uid-ann", std::chrono::seconds(0));  // the next token needs a refresh
  identity.hold();
  auto stats = sync_log_stats(app.app, f.auth, "P", std::chrono::milliseconds(50));
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(*stats, std::nullopt);
  // The refresh did reach the identity service, so the none above came from the 50 ms running out
  // and not from a refresh that was never tried.
  identity.wait_for_requests(1);
  identity.release();
  EXPECT_TRUE(http.requests().empty());
}

}  // namespace
}  // namespace vantu::sync_loop

/*
 * Runs fresh_id_token against a scripted fake identity service and checks what it returns and what
 * it leaves behind. Most of the state to watch lies in the fixture: the session, the stored
 * refresh token and the account generation. The count of requests at the fake shows whether a call
 * was served from the session or went out. Tests about overlapping calls hold the fake's answer,
 * wait until a request has arrived, act, and then release it.
 */
#include "app/accounts/refresh.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/accounts/test_support.h"
#include "app/accounts/tokens.h"
#include "app/base/logging.h"
#include "testing/fake_identity.h"
#include "testing/scoped_env.h"

namespace vantu {
namespace {

using namespace std::chrono_literals;
using testing::FakeIdentity;

class RefreshTest : public ::testing::Test {
 protected:
  // fresh_id_token takes ownership of its HTTP client, so each call here gets a new one.
  std::optional<std::string> token() {
    return auth_coordinator::fresh_id_token(f.auth, std::make_unique<net::HttpClient>(), "web key");
  }
  // Leaves "refresh-<uid>" as the stored refresh token, which later assertions compare against.
  void stale_session(const std::string& uid) {
    f.sign_in(uid, 60s);  // exactly now + 60 s: stale
  }

  // The order of these members matters: `url` reads identity.base_url() while it is built, so the
  // fake must exist first, and the variable is set before a test body can ask for a token.
  FakeIdentity identity;
  testing::ScopedEnv url{"VANTU_SECURE_TOKEN_URL", identity.base_url().c_str()};
  accounts_test::AuthFixture f;
};

TEST_F(RefreshTest, TenCallersShareOneRefresh) {
  stale_session("u1");
  identity.script({200, FakeIdentity::token_answer("new-token", "refresh 2", "3600", "u1")});
  identity.hold();
  // Sized before the threads start, so the vector never reallocates and each thread writes its own
  // element.
  std::vector<std::optional<std::string>> got(10);
  std::vector<std::thread> callers;
  for (auto& g : got) callers.emplace_back([&] { g = token(); });
  // One request is now in flight and unanswered. The release must come before the joins, or they
  // would wait for callers that cannot finish. A caller that starts late finds the new session
  // instead, so the count stays one either way.
  identity.wait_for_requests(1);
  identity.release();
  for (auto& c : callers) c.join();

  for (const auto& g : got) EXPECT_EQ(g, "new-token");
  auto requests = identity.token_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].key, "web key");
  EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=refresh-u1");
  EXPECT_EQ(f.stored_refresh_token(), "refresh 2");
  // The new session is reused while fresh.
  EXPECT_EQ(token(), "new-token");
  EXPECT_EQ(identity.token_request_count(), 1u);
}

TEST_F(RefreshTest, ADeadRefreshTokenEndsTheSession) {
  stale_session("u1");
  std::uint64_t generation = f.auth.generation.load();
  // The code is followed by " : gone", so it must be recognised with detail text after it.
  identity.script({400, R"({"error":{"message":"INVALID_REFRESH_TOKEN : gone"}})"});
  logging::LogCapture log;
  EXPECT_FALSE(token().has_value());
  EXPECT_EQ(f.auth.generation.load(), generation + 1);
  EXPECT_FALSE(f.stored_refresh_token().has_value());
  EXPECT_FALSE(f.auth.session.has_value());
  EXPECT_EQ(log.count("could not refresh the sign-in: Your sign-in has expired. Sign in again."), 1u);
  // Signed out now: no further request.
  EXPECT_FALSE(token().has_value());
  EXPECT_EQ(identity.token_request_count(), 1u);
}

// The session stays stale after each failure, so all cases start from the same state, and `sent`
// rising by one per call shows that a failure is not remembered.
TEST_F(RefreshTest, FailuresThatKeepTheSession) {
  struct Case {
    const char* name;
    FakeIdentity::Answer answer;
  };
  const Case cases[] = {
      {"500 without a code", {500, "internal"}},
      {"a code with status 200 is read as an answer", {200, R"({"error":"INVALID_REFRESH_TOKEN"})"}},
      {"an expires_in that is a number", {200, R"({"id_token":"a","refresh_token":"b","expires_in":3600,"user_id":"u1"})"}},
      {"a member given twice",
       {200, R"({"id_token":"a","id_token":"a","refresh_token":"b","expires_in":"1","user_id":"u1"})"}},
      {"an answer for another account", {200, FakeIdentity::token_answer("theirs", "r", "3600", "u2")}},
  };
  stale_session("u1");
  std::uint64_t generation = f.auth.generation.load();
  std::size_t sent = 0;
  for (const Case& c : cases) {
    identity.script(c.answer);
    EXPECT_FALSE(token().has_value()) << c.name;
    EXPECT_EQ(identity.token_request_count(), ++sent) << c.name << ": the next call must try again";
    EXPECT_EQ(f.auth.generation.load(), generation) << c.name;
    EXPECT_EQ(f.stored_refresh_token(), "refresh-u1") << c.name;
    EXPECT_EQ(firebase_auth::session_uid(f.auth), "u1") << c.name;
  }
}

// No session exists at first, just a stored refresh token. The answer also carries a signed
// expiry, "+7200", which must read as 7200 s, and an email whose outer spaces must go.
TEST_F(RefreshTest, ASavedSignInIsRestoredOnFirstUse) {
  f.store_refresh_token("saved");
  auto id = FakeIdentity::id_token_with_claims(R"({"email":"  ann@example.com "})");
  identity.script({200, FakeIdentity::token_answer(id, "saved", "+7200", "ann")});
  EXPECT_EQ(token(), id);
  EXPECT_EQ(firebase_auth::session_uid(f.auth), "ann");
  EXPECT_EQ(firebase_auth::session_email(f.auth), "ann@example.com");
  EXPECT_EQ(f.auth.session->expires_at, f.now() + 7200s);
  EXPECT_EQ(f.auth.generation.load(), 0u) << "a restore is not a sign-in";
  EXPECT_EQ(token(), id);
  EXPECT_EQ(identity.token_request_count(), 1u);
}

TEST_F(RefreshTest, NoRefreshTokenNoRequest) {
  stale_session("u1");
  f.credentials->put(net::kKeychainService, "firebase-refresh-token", "");
  ASSERT_TRUE(net::keychain_delete(net::firebase_refresh_entry()).has_value());
  EXPECT_FALSE(token().has_value());
  EXPECT_EQ(identity.token_request_count(), 0u);
}

TEST_F(RefreshTest, ASignOutDuringTheRequestDiscardsTheAnswer) {
  stale_session("u1");
  identity.script({200, FakeIdentity::token_answer("late", "r-late", "3600", "u1")});
  identity.hold();
  // Starts with a value, so the final check proves the thread stored an empty result.
  std::optional<std::string> got = "unset";
  std::thread caller([&] { got = token(); });
  identity.wait_for_requests(1);
  // Must return while the refresh is still held; if it waited for the request, the release below
  // would never be reached.
  ASSERT_TRUE(firebase_auth::clear_session(f.auth).has_value());
  identity.release();
  caller.join();
  EXPECT_FALSE(got.has_value());
  EXPECT_FALSE(f.auth.session.has_value());
  EXPECT_FALSE(f.stored_refresh_token().has_value()) << "the late answer's token was written";
}

// The limit is strict: with now at 1000 s, an expiry at 1060 s is stale and one at 1061 s is
// fresh.
TEST(SessionFreshness, SixtySecondsLeftIsStale) {
  auto now = std::chrono::steady_clock::time_point(1000s);
  EXPECT_FALSE(auth_coordinator::session_is_fresh(AuthSession{"t", "u", std::nullopt, now + 60s}, now));
  EXPECT_TRUE(auth_coordinator::session_is_fresh(AuthSession{"t", "u", std::nullopt, now + 61s}, now));
}

}  // namespace
}  // namespace vantu

/*
 * Runs the status and sign-out functions against the fake desktop that the shared fixture
 * provides, with a fake credential store that can be filled or made to fail. Sessions are
 * installed directly through the coordinator, so no browser step is involved. The tests then
 * compare the exact JSON, the stored token, the owner and the events the windows received.
 */
#include "app/shell/sign_out_status.h"

#include <gtest/gtest.h>

#include "app/accounts/sign_in_test_support.h"
#include "core/permissions/permissions.h"

namespace vantu::firebase_auth {
namespace sign_out_status_test {

using namespace std::chrono_literals;

class SignOutStatus : public accounts_test::SignInApp {
 protected:
  // Dumping to text lets a single comparison cover the values, the nulls and the key order.
  std::string status() { return json::dump(to_json(sign_in_status(process_auth()))); }
};

TEST_F(SignOutStatus, StatusReadsTheStoredTokenBeforeTheSessionIsBack) {
  EXPECT_EQ(status(), R"({"signed_in":false,"configured":true,"uid":null,"email":null})");
  app.desktop.credentials->put(net::kKeychainService, "firebase-refresh-token", "saved at the last run");
  net::use_credential_store(app.desktop.credentials);  // a fresh start: nothing cached yet
  EXPECT_EQ(status(), R"({"signed_in":true,"configured":true,"uid":null,"email":null})");

  AuthCoordinator& auth = process_auth();
  // The install passes the current generation, since one that has moved on is refused. It fills
  // uid and email, while `signed_in` was already true from the stored token.
  ASSERT_TRUE(install_session(auth, auth.generation.load(),
                              AuthSession{"t", "u1", "a@example.com", auth.clock() + 1h}, "r"));
  EXPECT_EQ(status(), R"({"signed_in":true,"configured":true,"uid":"u1","email":"a@example.com"})");

  // Without the API key only `configured` changes: a session already installed is still reported.
  testing::ScopedEnv no_key{"VANTU_FIREBASE_API_KEY", nullptr};
  EXPECT_EQ(status(), R"({"signed_in":true,"configured":false,"uid":"u1","email":"a@example.com"})");
}

TEST_F(SignOutStatus, SignOutEndsEverythingAndTellsThePages) {
  AuthCoordinator& auth = process_auth();
  ASSERT_TRUE(install_session(auth, auth.generation.load(), AuthSession{"t", "u1", std::nullopt, auth.clock() + 1h},
                              "r"));
  // Gives the store an owner, so that finding none after the sign-out proves it was cleared.
  ASSERT_TRUE(permissions::set_owner_uid(*app.state().store.lock(), "u1"));
  app.state().follow_up.set(lib::StoredTurn{nullptr, std::chrono::system_clock::now()});
  // Taken after the install, so the increase checked below comes from the sign-out alone.
  std::uint64_t before = auth.generation.load();

  ASSERT_TRUE(sign_out_of_app(app.app, auth));
  EXPECT_EQ(owner(), std::nullopt);
  EXPECT_EQ(stored_refresh_token(), std::nullopt);
  EXPECT_EQ(session_uid(auth), std::nullopt);
  EXPECT_GT(auth.generation.load(), before);
  EXPECT_FALSE(app.state().follow_up.copy().has_value());
  EXPECT_EQ(events("auth-changed"), std::vector<std::string>{R"({"uid":null})"});
  EXPECT_EQ(events("widget-state").size(), 1u);

  // Nobody signed in: still a success, and the pages hear it again.
  ASSERT_TRUE(sign_out_of_app(app.app, auth));
  EXPECT_EQ(events("auth-changed").size(), 2u);
}

TEST_F(SignOutStatus, AFailedSignOutStillForgetsTheFollowUpAndKeepsTheSession) {
  AuthCoordinator& auth = process_auth();
  ASSERT_TRUE(install_session(auth, auth.generation.load(), AuthSession{"t", "u1", std::nullopt, auth.clock() + 1h},
                              "r"));
  app.state().follow_up.set(lib::StoredTurn{nullptr, std::chrono::system_clock::now()});
  // Makes removing the stored token fail, which is the step that turns the whole sign-out into an
  // error.
  app.desktop.credentials->fail(platform::fake::CredentialOp::Remove,
                                platform::CredentialError::of(platform::CredentialFailure::PlatformFailure,
                                                              "the keyring is locked"));
  auto done = sign_out_of_app(app.app, auth);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("the keyring is locked"), std::string::npos) << done.error();
  EXPECT_FALSE(app.state().follow_up.copy().has_value());
  // The session outlives the failed removal, and no event tells the pages otherwise.
  EXPECT_EQ(session_uid(auth), "u1");
  EXPECT_TRUE(events("auth-changed").empty());
}

}  // namespace sign_out_status_test
}  // namespace vantu::firebase_auth

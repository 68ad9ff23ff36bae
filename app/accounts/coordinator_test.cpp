/*
 * Checks how account stamps, guarded writes and session changes react when the account moves under
 * them. Each test builds its own fixture with a coordinator and a fake credential store, takes a
 * stamp or a generation, changes something, and then compares the outcome with the session, the
 * generation and the stored token. Failures of the credential store are switched on by operation,
 * so one step can be refused while the others work.
 */
#include "app/accounts/coordinator.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/accounts/guarded_write.h"
#include "app/accounts/test_support.h"
#include "testing/temp_store.h"

namespace vantu {
namespace {

using accounts_test::AuthFixture;
using auth_coordinator::check_same_account;
using auth_coordinator::take_stamp;

const std::string kChanged(auth_coordinator::kAccountChanged);

TEST(AccountStamp, ChecksAgainstTheSignedInAccount) {
  // One scenario: whether someone is signed in when the stamp is taken, what happens next, and the
  // expected answers of two checks. `passes` is for the strict check and `restored` for the looser
  // one; the restored session is the case where they differ.
  struct Case {
    const char* name;
    bool signed_in_at_stamp;
    void (*between)(AuthFixture&);
    bool passes;
    bool restored;  // auth_coordinator::same_or_restored
  };
  const Case cases[] = {
      {"signed out at stamp and at check", false, [](AuthFixture&) {}, true, true},
      {"signed in before the check", false, [](AuthFixture& f) { f.sign_in("u1"); }, false, false},
      // The stored sign-in restored: the work is that account's, though
      // the strict check (a transcript's owner) refuses it.
      {"session restored by a refresh", false,
       [](AuthFixture& f) { f.auth.session = AuthSession{"t", "u1", std::nullopt, f.now()}; }, false, true},
      {"same uid signed out and in again", true,
       [](AuthFixture& f) {
         // The uid ends up as u1 again, but clearing has moved the generation, so comparing uids
         // alone would wrongly accept this stamp.
         ASSERT_TRUE(firebase_auth::clear_session(f.auth).has_value());
         f.sign_in("u1");
       },
       false, false},
      {"a refresh of the same account", true,
       [](AuthFixture& f) { f.auth.session = AuthSession{"newer", "u1", std::nullopt, f.now()}; }, true, true},
      {"nothing happened", true, [](AuthFixture&) {}, true, true},
  };
  // A fresh fixture for each case keeps one scenario's generation and session out of the next.
  for (const Case& c : cases) {
    AuthFixture f;
    if (c.signed_in_at_stamp) f.sign_in("u1");
    AccountStamp stamp = take_stamp(f.auth);
    c.between(f);
    auto checked = check_same_account(f.auth, stamp);
    EXPECT_EQ(checked.has_value(), c.passes) << c.name;
    // Compares the old stamp with a new one taken after the change, where the strict check reads
    // the coordinator directly.
    EXPECT_EQ(auth_coordinator::same_or_restored(stamp, take_stamp(f.auth)), c.restored) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error(), kChanged) << c.name;
    }
  }
  // Pins the sentence at 87 bytes, so any rewording that changes its length has to be made here as
  // well.
  EXPECT_EQ(kChanged.size(), 87u);
}

// The stamp is valid when the work starts and stale when it ends, so the work does run and the
// second check has to undo it.
TEST(AccountGuard, ASecondCheckThatFailsLeavesNothingOfTheWork) {
  AuthFixture f;
  testing::TempDir dir;
  store::Store db = testing::open_test_store(dir);
  f.sign_in("u1");
  AccountStamp stamp = take_stamp(f.auth);
  auto result = auth_coordinator::with_account_lock(
      f.auth, stamp, db, [&](store::Store& s) -> std::expected<int, std::string> {
        auto made = s.execute_batch("CREATE TABLE scratch(x); INSERT INTO scratch VALUES (1);");
        if (!made) return std::unexpected(made.error().message);
        // Moved by hand, because clear_session takes the account lock itself and that mutex cannot
        // be locked twice by one thread.
        f.auth.generation.fetch_add(1);  // the account changes while the work runs
        return 1;
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kChanged);
  // SQLite rolls back table creation like any other write, so a query that fails for want of the
  // table shows that both statements were undone.
  auto exists = db.execute_batch("SELECT x FROM scratch");
  EXPECT_FALSE(exists.has_value()) << "the work's table survived the rollback";
  EXPECT_FALSE(db.in_transaction());

  // A stamp that is stale from the start never runs the work.
  bool ran = false;
  auto refused = auth_coordinator::with_account_lock(f.auth, stamp, db, [&](store::Store&) {
    ran = true;
    return std::expected<int, std::string>(1);
  });
  EXPECT_FALSE(refused.has_value());
  EXPECT_FALSE(ran);
}

// Four threads make 20 guarded writes each, 80 in all, over one connection. `inside` should go
// from 0 to 1 and back within each write; a thread that finds it above 0 on entry counts an
// overlap.
TEST(AccountGuard, GuardedWritesNeverInterleave) {
  AuthFixture f;
  testing::TempDir dir;
  store::Store db = testing::open_test_store(dir);
  std::mutex store_lock;  // AppState's store lock, taken before the account lock
  // One stamp serves all the writers because nobody signs in or out during the test.
  AccountStamp stamp = take_stamp(f.auth);
  std::atomic<int> inside = 0;
  std::atomic<int> overlaps = 0;
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&] {
      for (int n = 0; n < 20; ++n) {
        std::lock_guard lock(store_lock);
        auto r = auth_coordinator::with_account_lock(f.auth, stamp, db, [&](store::Store&) {
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          // Gives other threads a chance to run while this one is inside, which makes an overlap
          // likelier to show.
          std::this_thread::yield();
          inside.fetch_sub(1);
          return std::expected<int, std::string>(0);
        });
        EXPECT_TRUE(r.has_value());
      }
    });
  }
  // All writers must have finished before the counter is read and before the locals they refer to
  // are destroyed.
  for (auto& w : writers) w.join();
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(SessionChanges, InstallAndClearMoveTheGeneration) {
  AuthFixture f;
  // Stands for the moment the browser step began. The sign-in on the next line moves the
  // generation, so the install that still passes this value comes too late.
  std::uint64_t begun = f.auth.generation.load();
  f.sign_in("other");  // someone signed in while the browser was open
  auto late = firebase_auth::install_session(f.auth, begun, AuthSession{"t", "u1", std::nullopt, f.now()}, "r-late");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "The sign-in changed while the browser was open. Please try again.");
  EXPECT_EQ(late.error().size(), 65u);
  // The generation is compared before the token is written, so the late token has not replaced the
  // one already stored.
  EXPECT_EQ(f.stored_refresh_token(), "refresh-other");
  EXPECT_EQ(firebase_auth::session_uid(f.auth), "other");

  // A credential store that refuses the token changes nothing.
  f.credentials->fail(platform::fake::CredentialOp::Write,
                      platform::CredentialError::of(platform::CredentialFailure::PlatformFailure, "locked"));
  std::uint64_t before = f.auth.generation.load();
  // The generation is current here, so the call gets as far as writing the token. The refusal
  // returns before the session is replaced or the generation raised.
  auto refused = firebase_auth::install_session(f.auth, before, AuthSession{"t", "u2", std::nullopt, f.now()}, "r2");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("keychain")) << refused.error();
  EXPECT_EQ(f.auth.generation.load(), before);
  EXPECT_EQ(firebase_auth::session_uid(f.auth), "other");
  // Without this the fake store would go on refusing writes.
  f.credentials->clear_failure(platform::fake::CredentialOp::Write);

  // Clearing when nobody is signed in succeeds and still moves the generation.
  ASSERT_TRUE(firebase_auth::clear_session(f.auth).has_value());
  std::uint64_t cleared = f.auth.generation.load();
  // Nothing is left to delete, and a missing token counts as deleted. The generation still goes up
  // by exactly one because it is raised before anything else.
  ASSERT_TRUE(firebase_auth::clear_session(f.auth).has_value());
  EXPECT_EQ(f.auth.generation.load(), cleared + 1);
  EXPECT_FALSE(f.stored_refresh_token().has_value());
  EXPECT_FALSE(firebase_auth::session_uid(f.auth).has_value());
}

TEST(SessionChanges, ARefusedDeletionKeepsTheSessionButStalesEveryStamp) {
  AuthFixture f;
  f.sign_in("u1");
  AccountStamp stamp = take_stamp(f.auth);
  f.credentials->fail(platform::fake::CredentialOp::Remove,
                      platform::CredentialError::of(platform::CredentialFailure::PlatformFailure, "locked"));
  auto cleared = firebase_auth::clear_session(f.auth);
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(firebase_auth::session_uid(f.auth), "u1");
  // The uid is still u1, so this can fail on the generation alone, which had moved before the
  // deletion was tried.
  EXPECT_FALSE(check_same_account(f.auth, stamp).has_value());
}

TEST(SessionChanges, AnUnusableSessionLockReadsSignedOut) {
  AuthFixture f;
  f.sign_in("u1");
  // Set by hand in place of an exception escaping under the session lock. The session itself is
  // still there, so the empty answers below come from the flag.
  f.auth.session_unusable = true;
  EXPECT_FALSE(firebase_auth::session_uid(f.auth).has_value());
  EXPECT_FALSE(firebase_auth::session_email(f.auth).has_value());
  // Passing the current generation gets the call past its first check, so the answer is the
  // unusable state and not a changed sign-in.
  EXPECT_EQ(firebase_auth::install_session(f.auth, f.auth.generation.load(), AuthSession{}, "r").error(),
            "The sign-in state is unavailable.");
  EXPECT_EQ(firebase_auth::clear_session(f.auth).error(), "The sign-in state is unavailable.");
}

}  // namespace
}  // namespace vantu

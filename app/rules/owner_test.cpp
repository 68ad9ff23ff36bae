// The owner key, its checks, and the account-checked savepoint every rules
// write goes through.
#include "app/rules/owner.h"

#include <gtest/gtest.h>

#include "app/rules/test_support.h"
#include "app/settings/keychain.h"
#include "core/rules/sync.h"
#include "testing/fake_identity.h"

namespace vantu::rules {
namespace {

using namespace test;
using app_test::RulesApp;

TEST(RuleOwner, IsComparedByteForByte) {
  RulesApp f;
  EXPECT_EQ(current_owner(), "local");
  EXPECT_EQ(owner_for_reading(), "local");
  f.sign_in("u1");
  EXPECT_EQ(current_owner(), "user:u1");
  EXPECT_EQ(owner_for_reading(), "user:u1");
  EXPECT_EQ(owner_user_id("user:u1"), "u1");
  EXPECT_EQ(owner_user_id("local"), std::nullopt);
  EXPECT_TRUE(ensure_current_owner("user:u1"));
  // Each key misses "user:u1" in its own way: letter case, a trailing space, the signed-out key,
  // the uid without its prefix, and nothing at all.
  for (std::string_view stale : {"user:U1", "user:u1 ", "local", "u1", ""}) {
    auto refused = ensure_current_owner(stale);
    ASSERT_FALSE(refused) << stale;
    EXPECT_EQ(refused.error(), kAccountChanged);
  }
}

TEST(RuleOwner, ReadingRestoresASavedSignInOrRefuses) {
  testing::FakeIdentity identity;
  testing::ScopedEnv url("VANTU_SECURE_TOKEN_URL", identity.base_url().c_str());
  RulesApp f;
  f.test.desktop.credentials->put(net::kKeychainService, "firebase-refresh-token", "refresh-saved");

  identity.script({500, R"({"error":{"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})"});
  // The failed restore leaves the session empty, so current_owner() still says "local". The read
  // has to refuse instead of passing that key on, or the page would show the local rules to
  // someone who has an account.
  EXPECT_EQ(owner_for_reading().error(), kSignInAgainForRules);
  EXPECT_EQ(current_owner(), "local");

  identity.script({200, testing::FakeIdentity::token_answer("id-restored", "refresh-next", "3600", "u9")});
  EXPECT_EQ(owner_for_reading(), "user:u9");
  EXPECT_EQ(current_owner(), "user:u9");
}

struct AccountWrite : ::testing::Test {
  RulesApp f;
  void SetUp() override { f.sign_in("u1"); }
  store::Store& store() { return *held; }
  // Must stay declared after f: members are built in order and destroyed in reverse, so the lock
  // is taken from a live app and given up before the app goes. It is held for the whole test, as
  // with_account_write expects of its caller.
  lib::Guarded<store::Store>::Locked held = f.test.state().store.lock();
  // Tells whether a page's writes were kept: 0 while none were, 7 once the page below is applied
  // and released.
  std::uint64_t cursor() { return read_cursor(store(), "user:u1").value(); }
};

TEST_F(AccountWrite, FailuresNeverLeaveTheSavepointOpen) {
  // A refusal of the store.
  auto refused = with_account_write(store(), "user:u1", [&] { return discard_conflict(store(), "user:u1", "gone"); });
  EXPECT_EQ(refused.error(), "This pending rule change no longer exists.");
  EXPECT_FALSE(store().in_transaction());

  // A throw after the page was written.
  RulePullResult page{"u1", {remote_rule("r1", "Be brief", RuleState::Active, 1)}, false, 7};
  EXPECT_THROW((void)with_account_write(store(), "user:u1",
                                        [&]() -> RuleResult<void> {
                                          (void)apply_pull_page(store(), "user:u1", page);
                                          throw std::runtime_error("boom");
                                        }),
               std::runtime_error);
  EXPECT_FALSE(store().in_transaction());
  // The page was applied before the throw, so 0 and not 7 shows that unwinding rolled the
  // savepoint back.
  EXPECT_EQ(cursor(), 0u);

  // The account changes while the page is applied: its writes are undone.
  auto moved = with_account_write(store(), "user:u1", [&] {
    auto applied = apply_pull_page(store(), "user:u1", page);
    // Falls between the two owner checks: the first has passed for "user:u1" and the operation
    // itself succeeds, so only the second check can stop the release.
    f.sign_out();
    return applied;
  });
  EXPECT_EQ(moved.error(), kAccountChanged);
  EXPECT_FALSE(store().in_transaction());
  EXPECT_EQ(cursor(), 0u);

  // A stale owner opens nothing; the next write on the connection goes through.
  EXPECT_EQ(with_account_write(store(), "user:u1", [&] { return apply_pull_page(store(), "user:u1", page); }).error(),
            kAccountChanged);
  // The same uid gives the same key again, so the very page refused above is now accepted.
  f.sign_in("u1");
  ASSERT_TRUE(with_account_write(store(), "user:u1", [&] { return apply_pull_page(store(), "user:u1", page); }));
  EXPECT_EQ(cursor(), 7u);
  EXPECT_FALSE(store().in_transaction());
}

TEST_F(AccountWrite, ChangesAreStampedInUtcWithATrimmedFraction) {
  using namespace std::chrono;
  // The fixture signed in u1; without this the writes for "local" below would be refused with
  // kAccountChanged.
  f.sign_out();
  const sys_seconds second = sys_days(2026y / 3 / 1) + 10h;
  // A whole second gets no fraction, 120 ms loses its last zero, and 5 ns keeps the zeros in front
  // of the digit. The last case compiles only where system_clock counts nanoseconds, as in
  // libstdc++.
  struct Case {
    system_clock::time_point at;
    const char* stamp;
  } cases[] = {{second, "2026-03-01T10:00:00Z"},
               {second + 120ms, "2026-03-01T10:00:00.12Z"},
               {second + nanoseconds(5), "2026-03-01T10:00:00.000000005Z"}};
  int n = 0;
  for (const Case& c : cases) {
    auto written = write_mutation(store(), "local", propose("op" + std::to_string(n), "r" + std::to_string(n), "Rule " + std::to_string(n)),
                                  [&] { return c.at; });
    ASSERT_TRUE(written) << written.error();
    ASSERT_FALSE(written->empty());
    EXPECT_EQ(written->front().updated_at, c.stamp);
    ++n;
  }
}

}  // namespace
}  // namespace vantu::rules

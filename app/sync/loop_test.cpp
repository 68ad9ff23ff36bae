/*
 * Checks the sync loop from its pure parts up to the running thread. The first tests call the
 * decision, the report line and the membership reader directly with fixed input. The fixture tests
 * then run whole passes against a local HTTP service and a `Desk` holding the app state, and look
 * at the returned message, the stored rows, the emitted events and the requests received. The last
 * one drives `run_loop` on its own thread with a fake clock, where each advance waits until the
 * loop is asleep again.
 */
#include "app/sync/loop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/base/clock.h"
#include "app/base/logging.h"
#include "app/sync/test_desk.h"
#include "core/permissions/permissions.h"
#include "core/compose/sync_round.h"

namespace vantu::sync_loop {
namespace loop_test {

using test_support::Desk;
using test_support::SignedInService;

TEST(SyncLoopDecide, FollowsPendingWorkTouchesAndSpacing) {
  // Large enough that the times subtracted from it below stay positive, so none of them turns into
  // the 0 that means "never touched".
  const std::int64_t now = 10'000'000;
  LoopState fresh;
  // Its last pass is 45 s old, so the 30 s spacing is already met and only the touch decides the
  // result.
  LoopState ran{true, now - 45'000, std::nullopt};
  struct Case {
    const char* what;
    std::int64_t touched;
    bool pending;
    LoopState state;
    bool due;
  } cases[] = {
      {"outbox rows at start: the first wake", 0, true, fresh, true},
      {"nothing pending, never touched", 0, false, fresh, false},
      {"nothing pending, touched just now", now - 1, false, fresh, true},
      {"pending, 30,000 ms since the last pass", 0, true, LoopState{true, now - 30'000, {}}, true},
      {"pending, 29,999 ms since the last pass", 0, true, LoopState{true, now - 29'999, {}}, false},
      {"idle, last pass 45 s ago, touched 60,000 ms ago", now - 60'000, false, ran, true},
      {"idle, last pass 45 s ago, touched 60,001 ms ago", now - 60'001, false, ran, false},
      {"idle, last pass 45 s ago, never touched", 0, false, ran, false},
  };
  // The case's text is attached to the check, so a failure names the row of the table.
  for (const auto& c : cases) EXPECT_EQ(decide(now, c.touched, c.pending, c.state), c.due) << c.what;
}

TEST(SyncLoopReport, WritesTheRoundLine) {
  sync::SyncReport pushed;
  // A push alone gives a line but leaves the store unchanged, so the two report functions have to
  // disagree here.
  pushed.pushed = 3;
  EXPECT_EQ(log_round_report(pushed), "sync: pushed 3, pulled 0 (0 task and 0 project changes applied)");
  EXPECT_FALSE(report_changed_store(pushed));

  sync::SyncReport pulled;
  pulled.pulled = 5;
  pulled.task_changes = 2;
  // The failure follows on a line of its own, while the applied count of 2 makes the store count
  // as changed.
  pulled.failures = {{"P1", "boom"}};
  EXPECT_EQ(log_round_report(pulled),
            "sync: pushed 0, pulled 5 (2 task and 0 project changes applied)\n  sync: project P1 failed: boom");
  EXPECT_TRUE(report_changed_store(pulled));

  // Pushed and pulled stay 0, so the line appears because of the other counts alone. With all the
  // optional clauses filled, the exact text also pins their order and separators.
  sync::SyncReport every;
  every.claimed = {"A", "B"};
  every.duplicates = 1;
  every.more_waiting = {"A"};
  every.set_aside_applied = 1;
  every.set_aside = 2;
  every.unknown_fields = 1;
  every.already_applied = 4;
  every.files_orphaned = 1;
  every.files_pending_download = 2;
  every.files_removed = 3;
  EXPECT_EQ(log_round_report(every),
            "sync: pushed 0, pulled 0 (0 task and 0 project changes applied), took ownership of 2 new project(s), 1 "
            "the service already had; 1 project(s) still had more waiting and carry on next round; 1 change(s) that "
            "had been set aside finally went through; 2 change(s) SET ASIDE and not applied - see Settings; 1 "
            "change(s) skipped naming fields this version does not know - the other device is probably on a newer "
            "build; 4 change(s) arrived that had already been applied and were skipped; 1 file(s) outlived the task "
            "they were attached to and are still on disk; 2 file(s) somebody else attached are referenced but not "
            "downloaded yet; 3 file(s) somebody else detached were removed here too");

  // Applied counts alone change the store but make no line.
  sync::SyncReport quiet;
  // Neither of these counts is among those that make `log_round_report` speak, but both are among
  // those that `report_changed_store` looks at.
  quiet.comment_changes = 1;
  quiet.set_aside_dropped = 1;
  EXPECT_EQ(log_round_report(quiet), std::nullopt);
  EXPECT_TRUE(report_changed_store(quiet));
}

TEST(SyncLoopMemberships, ReadsTheProjectList) {
  // The missing `projects` member gives an empty list and not an error, and the unknown member
  // beside it is ignored.
  auto none = read_memberships(R"({"other": 1})");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());

  // The first entry has its fields out of table order, a null folder and an unknown member; the
  // second has only the required id.
  auto listed = read_memberships(
      R"({"projects": [{"project_id": "P", "role": "editor", "others": 2, "ai_excluded": true, "name": "Plans",
          "folder": null, "extra": [1]}, {"project_id": "Q"}]})");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  // This initializer follows the struct's own order, with `role` ahead of `others` and `folder`
  // last, which differs from the order of the positional JSON form.
  EXPECT_EQ((*listed)[0], (sync::Membership{"P", "editor", 2, true, "Plans", std::nullopt}));
  // Absent optional fields keep their defaults: an empty role, 0 others and no value for the rest.
  EXPECT_EQ((*listed)[1], (sync::Membership{"Q", "", 0, std::nullopt, std::nullopt, std::nullopt}));

  // The four texts fail at different levels: a required id is missing, the list is an object, the
  // JSON is cut short, and a count is negative. All must carry the same prefix, which tells the
  // reader what was being read.
  for (const char* bad : {R"({"projects": [{"role": "owner"}]})", R"({"projects": {}})", "[",
                          R"({"projects": [{"project_id": "P", "others": -1}]})"}) {
    auto read = read_memberships(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_TRUE(read.error().starts_with("the project list came back unreadable: ")) << read.error();
  }
}

TEST(SyncLoopMemberships, ReadsOthersAsABooleanOrACount) {
  struct Case {
    const char* others;
    std::optional<std::int64_t> read;  // none: the list fails
  } cases[] = {
      {"true", 1}, {"false", 0}, {"0", 0}, {"3", 3}, {"\"yes\"", std::nullopt}, {"null", std::nullopt},
      {"-1", std::nullopt}, {"1.5", std::nullopt}, {"[true]", std::nullopt},
  };
  // Doubled braces are literal ones in a fmt string, so only the inner {} is replaced. The first
  // case becomes {"projects": [{"project_id": "P", "others": true}]}.
  for (const auto& c : cases) {
    auto read = read_memberships(fmt::format(R"({{"projects": [{{"project_id": "P", "others": {}}}]}})", c.others));
    if (!c.read) {
      ASSERT_FALSE(read) << c.others;
      EXPECT_TRUE(read.error().starts_with("the project list came back unreadable: ")) << read.error();
      continue;
    }
    ASSERT_TRUE(read) << c.others << ": " << read.error();
    EXPECT_EQ(read->at(0).others, *c.read) << c.others;
  }
  // Text is neither a boolean nor a number, so it reaches the boolean reader, and the error must
  // name the boolean as the expected type even though counts are accepted too.
  auto wrong = read_memberships(R"({"projects": [{"project_id": "P", "others": "yes"}]})");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find(R"(invalid type: string "yes", expected a boolean)"), std::string::npos) << wrong.error();
}

TEST(SyncLoopMemberships, ThePositionalFormKeepsTheFieldOrder) {
  // Short rows are allowed because everything after the id is optional. In the full row `true`
  // becomes 1 and "Work" lands in `folder`, ahead of the exclusion flag and the name.
  auto full = read_memberships(R"({"projects": [["P", true, "editor", "Work", false, "Plans"], ["Q"], ["R", false]]})");
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->size(), 3u);
  EXPECT_EQ((*full)[0], (sync::Membership{"P", "editor", 1, false, "Plans", "Work"}));
  EXPECT_EQ((*full)[1], (sync::Membership{"Q", "", 0, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ((*full)[2], (sync::Membership{"R", "", 0, std::nullopt, std::nullopt, std::nullopt}));
  // A text where the flag stands fails: the role is not second.
  EXPECT_FALSE(read_memberships(R"({"projects": [["P", "editor"]]})"));
}

using SyncPass = SignedInService;

// Takes the token from the process-wide session and ignores the handle, so signing in or out in a
// test takes effect at the next pass.
IdTokenSource session_token() {
  return [](const lib::AppHandle&) { return firebase_auth::id_token_blocking(); };
}

TEST_F(SyncPass, EndsEarlyWithoutAddressOrToken) {
  Desk unconfigured("");
  // With the setting removed the pass finds no address and returns none, even though the fixture's
  // account is signed in.
  unconfigured.state().settings.with([](settings::Settings& s) { s.sync_url.reset(); });
  EXPECT_EQ(run_sync_pass(unconfigured.handle(), session_token()), std::nullopt);

  // Signed out: the pass ends before the service, and so does every
  // background sync it starts.
  test_support::sign_out();
  Desk desk(http.base_url());
  EXPECT_EQ(run_sync_pass(desk.handle(), session_token()), std::string(kNobodySignedIn));
  // The pass starts its background syncs without waiting for them. Without this wait the request
  // check below could run before a late one had reached the service.
  test_support::await_background_syncs();
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(SyncPass, ReportsASlowRoundAndBindsTheAccount) {
  Desk desk(http.base_url());
  auto start = std::chrono::steady_clock::now();
  int reads = 0;
  // The pass reads this clock twice, just before and just after the round, so it sees 0 and then
  // 2,500 ms without any real waiting. One more reading ahead of the round would make the
  // difference 0 and lose the message.
  auto clock = [&] { return start + std::chrono::milliseconds(reads++ == 0 ? 0 : 2500); };
  // The exact match also shows that neither the round nor the settings step had anything to say,
  // since their text would stand in front.
  EXPECT_EQ(run_sync_pass(desk.handle(), session_token(), clock), "sync: this round took 2500 ms");
  auto owner = desk.state().store.with([](store::Store& s) { return permissions::current_owner_id(s); });
  EXPECT_EQ(owner.value_or("<none>"), "uid-ann");
}

TEST_F(SyncPass, MembershipsMakePlaceholdersAndTheStoreChanged) {
  Desk desk(http.base_url());
  // The other account's project must not show up: the list is asked for with the signed-in
  // account's client, so X gets no local row.
  http.add_membership("uid-bob", json::Value{{"project_id", "X"}, {"role", "owner"}});
  http.add_membership("uid-ann",
                      json::Value{{"project_id", "S"}, {"role", "editor"}, {"others", 1}, {"name", "Shared plans"}});
  (void)run_sync_pass(desk.handle(), session_token());
  // No project S was inserted beforehand, so the row and its name can only come from the
  // membership.
  EXPECT_EQ(desk.text("SELECT name FROM projects WHERE id = 'S'"), "Shared plans");
  EXPECT_EQ(desk.count("SELECT COUNT(*) FROM projects WHERE id = 'X'"), 0);
  EXPECT_GE(desk.events("store-changed"), 1u);
}

TEST_F(SyncPass, AMembershipSharedWithOthersApplies) {
  Desk desk(http.base_url());
  http.add_membership("uid-ann", json::Value{{"project_id", "S"}, {"others", true}, {"role", "editor"}});
  http.add_membership("uid-ann", json::Value{{"project_id", "T"}, {"others", false}, {"role", "owner"}});
  (void)run_sync_pass(desk.handle(), session_token());
  // Joining the columns checks both in one query. `shared` is 1 for both projects, while `others`
  // follows the boolean: 1 for S and 0 for T.
  EXPECT_EQ(desk.text("SELECT shared || '|' || others FROM projects WHERE id = 'S'"), "1|1");
  EXPECT_EQ(desk.text("SELECT shared || '|' || others FROM projects WHERE id = 'T'"), "1|0");
}

TEST_F(SyncPass, AnAccountSwitchDuringMembershipsEndsThePass) {
  Desk desk(http.base_url());
  // The switch happens while the membership request is being answered, after the pass has noted
  // its account. The check made under the store lock must catch it, and the absence of a settings
  // request shows that the pass stopped there.
  http.before_answer("GET /projects", [] { test_support::sign_in("uid-bob"); });
  EXPECT_EQ(run_sync_pass(desk.handle(), session_token()), std::string(kSignInChanged));
  EXPECT_TRUE(http.requests("GET /settings").empty());
}

// The loop wakes for what the signed-in account's pass would send: rows
// another account queued here wait for that account, and are no work now.
TEST_F(SyncPass, PendingWorkCountsOnlyTheSignedInAccountsRows) {
  Desk desk(http.base_url());
  desk.sql("INSERT INTO projects (id, name, shared) VALUES ('S', 'Shared', 1)");
  // Clears whatever the insert may have queued, so the first check starts from an empty outbox.
  desk.sql("DELETE FROM outbox");
  EXPECT_FALSE(pending_work(desk.handle()));
  // Passing no owner stores NULL in `owner_id`, which is the row that names nobody.
  const auto queue = [&](const char* op_id, std::optional<std::string> owner) {
    desk.sql("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts, owner_id) VALUES (?1, 'S', "
             "'task', 'task-1', '{}', '2025-01-01T00:00:00.000Z', ?2)",
             std::string(op_id), owner);
  };
  // This row stays for the rest of the test, so a later true result has to come from the row added
  // after it.
  queue("op-bob", "uid-bob");
  EXPECT_FALSE(pending_work(desk.handle())) << "another account's row";
  queue("op-nobody", std::nullopt);
  EXPECT_TRUE(pending_work(desk.handle())) << "a row that names nobody goes with this pass";
  // Removed first, since it would make the next check true even if the account's own row were not
  // counted.
  desk.sql("DELETE FROM outbox WHERE op_id = 'op-nobody'");
  queue("op-ann", "uid-ann");
  EXPECT_TRUE(pending_work(desk.handle())) << "her own row";
  // The row of uid-ann is still queued, so the false result comes from the missing session and not
  // from an empty outbox.
  test_support::sign_out();
  EXPECT_FALSE(pending_work(desk.handle())) << "signed out";
}

TEST_F(SyncPass, TheLoopLogsARepeatedMessageOnce) {
  Desk desk(http.base_url());
  logging::LogCapture log;
  lib::FakeClock clock;
  // Touched now: passes run every 30 s for the next minute, then stop.
  desk.state().last_touched_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count());
  std::jthread loop([&](std::stop_token stop) {
    // The source returns no token, so every pass of this loop ends with the same signed-out
    // message.
    run_loop(
        desk.handle(), [](const lib::AppHandle&) { return std::optional<std::string>(); }, stop, clock);
  });
  // Forty wakes of 2 s cover 80 s. By the touch alone, passes fall due at 2 s and 32 s; at 62 s
  // the touch is outside the 60 s window. The message thus arises more than once, which the count
  // of 1 below depends on to mean anything.
  for (int wake = 0; wake < 40; ++wake) {
    // Time moves only while the loop is asleep. Advancing during a pass could merge two wakes and
    // make the number of passes depend on thread timing.
    clock.await_sleepers(1);
    clock.advance(kSyncWakeInterval);
  }
  // Lets the work of the last wake finish before the stop is requested.
  clock.await_sleepers(1);
  loop.request_stop();
  // Joined before the log is read, so no message can still be on its way.
  loop.join();
  EXPECT_EQ(log.count(kNobodySignedIn), 1u);
}

}  // namespace loop_test
}  // namespace vantu::sync_loop

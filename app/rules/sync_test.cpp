// The rules sync against the HTTP fake of the service: what is sent, what
// the pages are told, and where a run stops.
#include "app/rules/sync.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/rules/test_support.h"
#include "core/rules/answers.h"
#include "core/rules/sync.h"

namespace vantu::rules {
namespace {

using namespace test;
using app_test::changed_line;
using app_test::RulesApp;
using app_test::status_line;

using app_test::kOwner;

// Waits for a condition another thread brings about.
template <class F>
void wait_for(F done, std::string_view what) {
  // The limit only matters when a test fails; a condition that comes true ends the wait at once.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  // A failed ASSERT returns from this helper only, so the calling test is marked as failed but
  // continues.
  ASSERT_TRUE(done()) << what;
}

// `rules` is pasted between the array brackets as it is, so it must be ready JSON and the default
// gives an empty array. The doubled braces are fmt's escape for single ones.
std::string page_json(bool has_more, std::uint64_t cursor, std::string_view rules = "") {
  return fmt::format(R"({{"user_id":"u1","rules":[{}],"has_more":{},"cursor":{}}})", rules, has_more, cursor);
}

// Every test starts with u1 signed in and a RulesApp of its own, whose destructor signs out again.
// The sign-in state belongs to the process, so it would otherwise reach the next test.
struct RulesSync : ::testing::Test {
  RulesApp f;
  void SetUp() override { f.sign_in("u1"); }
  // The ids come in the order the fake received the requests, which lets tests check the push
  // order as well as the set.
  std::vector<std::string> pushed_op_ids() {
    std::vector<std::string> ids;
    for (const auto& request : f.http.requests("POST /rules")) {
      ids.push_back(json::parse(request.body).value()["op_id"].get<std::string>());
    }
    return ids;
  }
  std::size_t pulls() { return f.http.requests("GET /rules").size(); }
};

TEST_F(RulesSync, LocalNeverSyncs) {
  f.sign_out();
  EXPECT_TRUE(sync_rules(f.app, "local"));
  spawn_sync(f.app, "local");
  EXPECT_TRUE(f.rule_events().empty());
  EXPECT_TRUE(f.http.requests().empty());
  // With nobody signed in, the account's key fails the first check in sync_rules. That comes
  // before the start is announced, hence still no events.
  EXPECT_EQ(sync_rules(f.app, kOwner).error(), kAccountChanged);
  EXPECT_TRUE(f.rule_events().empty());
}

TEST_F(RulesSync, FirstPullAsksAfterZeroAndAnnouncesTheRun) {
  auto synced = sync_rules(f.app, kOwner);
  ASSERT_TRUE(synced) << synced.error();
  auto requests = f.http.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /rules");
  // Nothing has been pulled for this owner yet, so the stored cursor reads as zero.
  EXPECT_EQ(requests[0].params, (std::map<std::string, std::string>{{"after", "0"}}));
  EXPECT_EQ(requests[0].header("authorization"), "Bearer token-u1");
  EXPECT_EQ(requests[0].header("x-vantu-sync-version"), "");
  EXPECT_EQ(f.rule_events(), (std::vector<std::string>{status_line(kOwner, true), changed_line(kOwner),
                                                       status_line(kOwner, false)}));
  // Taken only after the run is over, because the run locks the store itself.
  auto store = f.test.state().store.lock();
  // A last page without rules still counts as a completed first pull.
  EXPECT_EQ(is_initialized(*store, kOwner), true);
}

TEST_F(RulesSync, BaseAddressTrailingSlashesAreDropped) {
  // The two added slashes must not end up in the request path, or the fake would not count it as
  // "GET /rules".
  f.test.state().settings.with([&](settings::Settings& s) { s.sync_url = f.http.base_url() + "//"; });
  ASSERT_TRUE(sync_rules(f.app, kOwner));
  EXPECT_EQ(pulls(), 1u);
}

TEST_F(RulesSync, FailuresEndTheRunWithOneSentence) {
  // Spaces after a JSON value are legal, so the padded page stays valid and its size alone
  // decides: at the cap it is accepted, with one more space it is not.
  std::string exact = page_json(false, 0);
  exact.resize(kMaxAnswerBytes, ' ');
  std::string over = exact + " ";
  const std::string rule = serialize_rule(remote_rule("r1", "Be brief", RuleState::Active, 1));
  struct Case {
    const char* name;
    std::function<void(testing::FakeSyncHttp&)> script;
    std::optional<std::string> error;  // none: the run succeeds
  } cases[] = {
      {"html 500", [](auto& h) { h.fail("GET /rules", 500, "<html>oops</html>"); },
       "Rules could not sync (HTTP 500)."},
      {"refusal", [](auto& h) {
         // The service's own message becomes the run's error, without the HTTP status.
         h.fail("GET /rules", 403, R"({"user_id":"u1","error":{"code":"invalid","message":"Rules are off."}})");
       }, "Rules are off."},
      {"exactly the cap", [&](auto& h) { h.fail("GET /rules", 200, exact); }, std::nullopt},
      {"one byte over", [&](auto& h) { h.fail("GET /rules", 500, over); }, std::string(kTooMuchDataMessage)},
      {"not a page", [](auto& h) { h.fail("GET /rules", 200, R"({"user_id":"u1"})"); },
       "Rules came back unreadable: missing field `rules` at line 1 column 16"},
      {"more without moving", [&](auto& h) { h.fail("GET /rules", 200, page_json(true, 0, rule)); },
       std::string(kPageUnverified)},
      {"more without rules", [&](auto& h) { h.fail("GET /rules", 200, page_json(true, 4)); },
       std::string(kPageUnverified)},
      {"another account", [](auto& h) {
         h.fail("GET /rules", 200, R"({"user_id":"u2","rules":[],"has_more":false,"cursor":0})");
       }, std::string(kPageUnverified)},
      {"not UTF-8", [](auto& h) { h.fail("GET /rules", 200, "{\"user_id\":\"u1\",\"rules\":[],\"x\":\"\xff\"}"); },
       "Rules could not be read: stream did not contain valid UTF-8"},
      {"not UTF-8, refused", [](auto& h) { h.fail("GET /rules", 500, "\xc3("); },
       "Rules could not be read: stream did not contain valid UTF-8"},
      {"no server", [](auto& h) { h.stop(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    // The cases share one program, so earlier events are set aside and the last event below
    // belongs to this case.
    f.forget_events();
    c.script(f.http);
    auto synced = sync_rules(f.app, kOwner);
    // Brings the server back after the case that stopped it, so that the loop can go on with a
    // working fake.
    f.http.start();
    // The transport's wording is not fixed, so only the opening is compared. The missing error in
    // this case's row does not mean success here.
    if (std::string_view(c.name) == "no server") {
      ASSERT_FALSE(synced) << c.name;
      EXPECT_TRUE(synced.error().starts_with("Rules could not sync: ")) << synced.error();
      continue;
    }
    EXPECT_EQ(synced ? std::optional<std::string>() : synced.error(), c.error) << c.name;
    auto events = f.rule_events();
    ASSERT_FALSE(events.empty()) << c.name;
    // The pages must get the same sentence the caller gets; dump quotes and escapes it as it
    // stands in the payload.
    EXPECT_EQ(events.back(), status_line(kOwner, false, c.error ? json::dump(json::Value(*c.error)) : "null"))
        << c.name;
  }
}

TEST_F(RulesSync, PushesAtMostOneHundredChangesThenPulls) {
  // A hundred proposals (the most rules one may keep), then declines of half.
  std::vector<Rule> proposed;
  for (int i = 0; i < 100; ++i) {
    auto written = f.change(kOwner, propose(fmt::format("op{:03}", i), fmt::format("r{:03}", i), fmt::format("Rule {}", i)));
    proposed.insert(proposed.end(), written.begin(), written.end());
  }
  ASSERT_EQ(proposed.size(), 100u);
  // These become op100 to op149 and queue behind op000 to op099, so the limit of 100 visits falls
  // exactly between proposals and declines.
  for (int i = 0; i < 50; ++i) f.change(kOwner, change(fmt::format("op{}", 100 + i), RuleMutationKind::Decline, proposed[i]));
  ASSERT_TRUE(sync_rules(f.app, kOwner));
  auto requests = f.http.requests();
  // One hundred pushes and one pull: reaching the limit does not cost the run its pull.
  ASSERT_EQ(requests.size(), 101u);
  EXPECT_EQ(requests.back().method, "GET");
  EXPECT_EQ(pushed_op_ids().back(), "op099");
  auto store = f.test.state().store.lock();
  // 150 queued less 100 acknowledged leaves the 50 declines for a later run.
  EXPECT_EQ(pending_operations(*store, kOwner).value().size(), 50u);
}

TEST_F(RulesSync, ARefusalHoldsBackLaterChangesToTheSameRule) {
  auto a = f.change(kOwner, propose("op1", "a", "Rule a"));
  f.change(kOwner, change("op2", RuleMutationKind::Decline, a[0]));
  f.change(kOwner, propose("op3", "b", "Rule b"));
  f.http.fail("POST /rules", 409,
              R"({"user_id":"u1","error":{"code":"conflict","message":"This rule changed elsewhere.","current_rule":null}})");
  ASSERT_TRUE(sync_rules(f.app, kOwner));
  // op2 touches rule a like the refused op1 and is held back; op3 touches only b and goes out.
  EXPECT_EQ(pushed_op_ids(), (std::vector<std::string>{"op1", "op3"}));
  {
    auto store = f.test.state().store.lock();
    auto queued = pending_operations(*store, kOwner).value();
    // op3 was acknowledged and left the queue. op1 stays with its error, and op2 stays because it
    // was not sent.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].op_id, "op1");
    ASSERT_TRUE(queued[0].error);
    EXPECT_EQ(queued[0].error->code, RuleErrorCode::Conflict);
    EXPECT_EQ(queued[0].error->message, "This rule changed elsewhere.");
  }
  // The refused change is never sent again; the one behind it now goes.
  f.http.clear_requests();
  ASSERT_TRUE(sync_rules(f.app, kOwner));
  EXPECT_EQ(pushed_op_ids(), (std::vector<std::string>{"op2"}));
}

TEST_F(RulesSync, AcknowledgmentsAndRefusalsMustBeThisAccountsAndChanges) {
  f.change(kOwner, propose("op1", "a", "Rule a"));
  struct Case {
    int status;
    const char* body;
    std::string_view error;
  } cases[] = {
      {200, R"({"user_id":"u1","op_id":"op9","rules":[],"cursor":0})", kAckMismatch},
      {200, R"({"user_id":"u2","op_id":"op1","rules":[],"cursor":0})", kAckMismatch},
      {409, R"({"user_id":"u2","error":{"code":"conflict","message":"No."}})", kRefusalForAnotherAccount},
  };
  for (const Case& c : cases) {
    f.http.fail("POST /rules", c.status, c.body);
    // The same op1 is sent in all three rounds, since a mismatched answer ends the run without
    // settling the change.
    EXPECT_EQ(sync_rules(f.app, kOwner).error(), c.error);
  }
  auto store = f.test.state().store.lock();
  auto queued = pending_operations(*store, kOwner).value();
  ASSERT_EQ(queued.size(), 1u);
  // A refusal meant for another account must not be recorded, or op1 would be skipped from then
  // on.
  EXPECT_FALSE(queued[0].error);
}

TEST_F(RulesSync, AFailedPushAnnouncesWhatEarlierPushesChanged) {
  f.change(kOwner, propose("op1", "a", "Rule a"));
  f.change(kOwner, propose("op2", "b", "Rule b"));
  // The first push is acknowledged; the second answer is cut off halfway.
  f.http.before_answer("POST /rules", [&] {
    f.http.cut_off("POST /rules", R"({"user_id":"u1","op_id":"op2","rules":[],"cursor":0})");
  });
  auto synced = sync_rules(f.app, kOwner);
  ASSERT_FALSE(synced);
  EXPECT_TRUE(synced.error().starts_with("Rules could not be read: ")) << synced.error();
  auto events = f.rule_events();
  // Start, change and final status. There is no second "rules-changed", because the run ends
  // before the pull that would send it.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], changed_line(kOwner));
  EXPECT_EQ(pushed_op_ids(), (std::vector<std::string>{"op1", "op2"}));
  EXPECT_EQ(pulls(), 0u);
}

TEST_F(RulesSync, PushTimeAndPageCountAreBounded) {
  for (int i = 0; i < 4; ++i) f.change(kOwner, propose(fmt::format("op{}", i), fmt::format("r{}", i), fmt::format("Rule {}", i)));
  // Each look at the clock is 7 s on: pushes at 7 s and 14 s, none at 21 s.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  SyncLimits limits;
  // The first reading sets the start at 7 s. The checks then read 14, 21 and 28 s, which is 7, 14
  // and 21 s elapsed, and the third is past the 15 s limit. The time is shared through a pointer
  // so that copies of the function advance the same clock.
  limits.clock = [now] { return *now += std::chrono::seconds(7); };
  limits.pages = 2;
  const std::string rule = serialize_rule(remote_rule("x", "Be brief", RuleState::Active, 1));
  // Three pages are scripted, each with a rule and a higher cursor so that it passes verification.
  // With a limit of 2 the third is never requested.
  for (std::uint64_t cursor : {1, 2, 3}) f.http.fail("GET /rules", 200, page_json(true, cursor, rule));
  EXPECT_EQ(sync_rules(f.app, kOwner, limits).error(), kMorePagesWaiting);
  EXPECT_EQ(pushed_op_ids(), (std::vector<std::string>{"op0", "op1"}));
  EXPECT_EQ(pulls(), 2u);
  auto store = f.test.state().store.lock();
  // The run failed, yet the cursor of the second page is kept, so the next run asks after 2.
  EXPECT_EQ(read_cursor(*store, kOwner).value(), 2u);
}

TEST_F(RulesSync, OneBackgroundRunAtATimeAndOnlyTheNewestReports) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Holding the answer keeps the background run inside its request, and so inside the sync lock,
  // until the test lets go.
  f.http.before_answer("GET /rules", [released] { released.wait(); });

  spawn_sync(f.app, kOwner);
  wait_for([&] { return pulls() == 1; }, "the first pull");
  spawn_sync(f.app);  // dropped: the first is still running
  // A direct call ignores the background flag. It announces its start and then waits for the lock,
  // which is why its start event can be awaited while the first run is still held.
  std::thread later([&] { EXPECT_TRUE(sync_rules(f.app, kOwner)); });
  wait_for([&] { return f.rule_events().size() == 2; }, "the second run's start");
  release.set_value();
  later.join();
  // One pull each for the first run and the direct one; the dropped spawn made none.
  EXPECT_EQ(pulls(), 2u);
  // Both starts come first, then a change from each run, but only one final status: the direct run
  // took the newer number before the background run ended.
  EXPECT_EQ(f.rule_events(), (std::vector<std::string>{status_line(kOwner, true), status_line(kOwner, true),
                                                       changed_line(kOwner), changed_line(kOwner),
                                                       status_line(kOwner, false)}));

  // Once the background run has ended, the next request starts one.
  wait_for([] { return !background_sync_running(); }, "the background run's end");
  spawn_sync(f.app, kOwner);
  // The third run adds its own start, change and final status to the five events above, which
  // makes eight.
  wait_for([&] { return !background_sync_running() && f.rule_events().size() == 8; }, "the third run's end");
  EXPECT_EQ(pulls(), 3u);
}

TEST_F(RulesSync, ASignOutDuringTheRunEndsItWithoutAFinalStatus) {
  // The sign-out happens while the page is on its way, so the check after the request has to catch
  // it.
  f.http.before_answer("GET /rules", [&] { f.sign_out(); });
  EXPECT_EQ(sync_rules(f.app, kOwner).error(), kAccountChanged);
  EXPECT_EQ(f.rule_events(), std::vector<std::string>{status_line(kOwner, true)});
  auto store = f.test.state().store.lock();
  // The page that did arrive was dropped before it reached the store.
  EXPECT_EQ(is_initialized(*store, kOwner), false);
}

}  // namespace
}  // namespace vantu::rules

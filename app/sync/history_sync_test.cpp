/*
 * Runs whole passes from a desk's local store against a service reached over HTTP, then checks the
 * requests made, the rows left behind, the recorded failure and the events. Tests script the
 * service's next answer or edit rows by SQL to reach a state, then call sync or a request function
 * directly. The recorded failure is process-wide, so some checks depend on which pass ran last.
 */
#include "app/sync/history_sync.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/accounts/service_client.h"
#include "app/sync/test_desk.h"
#include "core/history/local.h"
#include "core/history/outbox.h"

namespace vantu::capture_history {
namespace history_test {

using sync_loop::test_support::Desk;

struct HistorySync : sync_loop::test_support::SignedInService {
  std::unique_ptr<Desk> desk;
  void SetUp() override {
    SignedInService::SetUp();
    // The desk needs the service's address, so the base must be set up first; TearDown goes the
    // other way round.
    desk = std::make_unique<Desk>(http.base_url());
  }
  void TearDown() override {
    desk.reset();
    SignedInService::TearDown();
  }
  void record(const std::string& id, const std::string& transcript, const std::string& owner = "uid-ann") {
    auto done = desk->state().store.with([&](store::Store& s) {
      return upsert_local_record(s, owner, id, sync_loop::test_support::history_body(transcript));
    });
    ASSERT_TRUE(done) << done.error();
  }
  // Folds the result into one string, so a test can compare success and failure text alike.
  std::string sync() {
    auto done = sync_history(desk->handle());
    return done ? "ok" : done.error();
  }
  sync_loop::ServiceClient client() {
    // The base ends in two slashes on purpose, to show that request URLs come out with one.
    return sync_loop::build_sync_client(process_auth(), http.base_url() + "//", "token-uid-ann").value();
  }
  // Rejected mutations keep their row with error set, so they do not count here.
  std::int64_t pending() { return desk->count("SELECT COUNT(*) FROM capture_history_outbox WHERE error IS NULL"); }
};

TEST_F(HistorySync, PullsFromZeroThenPushesWithoutTheVersionHeader) {
  record("c1", "buy milk");
  EXPECT_EQ(sync(), "ok");
  auto pulls = http.requests("GET /captures");
  ASSERT_EQ(pulls.size(), 1u);
  // With no page applied yet, the cursor starts at 0.
  EXPECT_EQ(pulls[0].params.at("after"), "0");
  auto pushes = http.requests("POST /captures");
  ASSERT_EQ(pushes.size(), 1u);
  for (const auto& r : http.requests()) {
    EXPECT_EQ(r.header("x-vantu-sync-version"), "") << r.path;
    EXPECT_EQ(r.header("authorization"), "Bearer token-uid-ann");
  }
  EXPECT_EQ(http.captures("uid-ann").size(), 1u);
  // The acknowledgment was applied: the row no longer counts as changed.
  EXPECT_EQ(desk->count("SELECT dirty FROM capture_history WHERE id = 'c1'"), 0);
  EXPECT_EQ(last_sync_failure(), std::nullopt);
  EXPECT_EQ(desk->events("capture-history-changed"), 1u);

  // The next pass finds nothing to send.
  EXPECT_EQ(sync(), "ok");
  // Still 1 because the log was not cleared: the one push is the first pass's.
  EXPECT_EQ(http.requests("POST /captures").size(), 1u);
}

// The 408 case carries a well-formed refusal for the right user, and still gives the HTTP
// sentence, because send does not read refusals from that status.
TEST_F(HistorySync, StatusesAndCapsBecomeTheirSentences) {
  struct Case {
    const char* what;
    std::function<void()> script;
    // Empty when the sentence ends in the HTTP layer's own words; then just its opening is
    // compared.
    std::string text;
  } cases[] = {
      {"408", [&] { http.fail("GET /captures", 408, R"({"user_id":"uid-ann","error":{"code":"x","message":"m"}})"); },
       "Transcript history could not sync (HTTP 408)."},
      {"404 not a failure", [&] { http.fail("GET /captures", 404, "nope"); },
       "Transcript history could not sync (HTTP 404)."},
      {"a refusal",
       [&] { http.fail("GET /captures", 400, R"({"user_id":"uid-ann","error":{"code":"bad","message":"No."}})"); },
       "No."},
      {"another account",
       [&] { http.fail("GET /captures", 403, R"({"user_id":"uid-bob","error":{"code":"bad","message":"No."}})"); },
       "The transcript failure belongs to another account."},
      {"the cap exactly", [&] { http.oversize("GET /captures", kPullAnswerCap); },
       "The transcript response was unreadable."},
      {"one byte more", [&] { http.oversize("GET /captures", kPullAnswerCap + 1); },
       "The transcript service returned too much data."},
      {"cut off",
       [&] { http.cut_off("GET /captures", R"({"user_id":"uid-ann","captures":[],"cursor":0,"has_more":false})"); },
       ""},
  };
  for (const auto& c : cases) {
    c.script();
    std::string text = sync();
    if (c.text.empty()) {
      EXPECT_TRUE(text.starts_with("Transcript history could not be read: ")) << c.what << ": " << text;
    } else {
      EXPECT_EQ(text, c.text) << c.what;
    }
    // The service answers for the same account throughout, so each failed pass replaces the
    // recorded failure.
    EXPECT_EQ(last_sync_failure(), (SyncFailure{"uid-ann", text})) << c.what;
  }
  // None of the seven failures reached the point of applying a page, so no sync state was stored.
  EXPECT_EQ(desk->count("SELECT COUNT(*) FROM capture_history_state"), 0);
}

TEST_F(HistorySync, SendsTheOldest100AndStopsWhenTheBudgetIsSpent) {
  // Padded numbers keep the ids in the same order as text and as numbers.
  for (int i = 0; i < 150; ++i) record(fmt::format("c{:03}", i), "note");
  // Records the service holds travel one a mutation; these conflict there,
  // which does not stop the pass.
  desk->sql("UPDATE capture_history SET revision = 1, seq = 1");
  EXPECT_EQ(sync(), "ok");
  EXPECT_EQ(http.requests("POST /captures").size(), 100u);
  // 150 queued less the 100 sent; those were refused and carry an error, so they drop out of the
  // count.
  EXPECT_EQ(pending(), 50);

  // A clock that jumps 15 s after the phase began sends nothing more.
  for (int i = 0; i < 3; ++i) record(fmt::format("d{}", i), "later");
  // Cleared so that the last check sees the second pass alone.
  http.clear_requests();
  auto t0 = std::chrono::steady_clock::now();
  int reads = 0;
  // The first read is the start of the push phase, t0. The second comes before the first push and
  // gives t0 + 15 s, which meets the 15 s budget, so the loop ends with nothing sent. An extra
  // clock read in run would shift this.
  auto clock = [&] { return t0 + std::chrono::seconds(reads++ == 0 ? 0 : 15); };
  // A spent budget is a success, not a failure.
  EXPECT_TRUE(sync_history(desk->handle(), clock));
  EXPECT_TRUE(http.requests("POST /captures").empty());
}

TEST_F(HistorySync, AConflictLetsThePassGoOnAndADeletedAccountBlocks) {
  record("c1", "first");
  EXPECT_EQ(sync(), "ok");
  // Another device moved the record on: this device's next change conflicts.
  desk->sql("UPDATE capture_history SET revision = 0, dirty = 1 WHERE id = 'c1'");
  record("c2", "second");
  EXPECT_EQ(sync(), "ok");
  // A rejected mutation is noted on its row and does not make the pass fail.
  EXPECT_EQ(last_sync_failure(), std::nullopt);
  EXPECT_NE(desk->text("SELECT sync_error FROM capture_history WHERE id = 'c1'").find("another device"),
            std::string::npos);
  // The conflict split c2 off into a mutation of its own, sent next time.
  EXPECT_EQ(sync(), "ok");
  EXPECT_EQ(http.captures("uid-ann").size(), 2u);

  http.delete_history("uid-ann", "This account was deleted.");
  // This pass hears of the deletion from the service and stores the block.
  EXPECT_EQ(sync(), "This account was deleted.");
  http.clear_requests();
  EXPECT_EQ(sync(), "This account was deleted.");
  // The same text now came from the stored block, before any request.
  EXPECT_TRUE(http.requests().empty());
  // One event for each of the five passes, the failed and the blocked one included.
  EXPECT_EQ(desk->events("capture-history-changed"), 5u);
}

TEST_F(HistorySync, AnAccountSwitchMidPassRecordsNothing) {
  // Leaves a known failure on record, so the test can show that the interrupted pass does not
  // touch it.
  http.fail("GET /captures", 503, "busy");
  EXPECT_EQ(sync(), "Transcript history could not sync (HTTP 503).");
  record("c1", "buy milk");
  // Bob signs in while Ann's pull is under way, so the check before the request passes and the one
  // after it fails.
  http.before_answer("GET /captures", [] { sync_loop::test_support::sign_in("uid-bob"); });
  EXPECT_EQ(sync(), "The signed-in account changed.");
  EXPECT_EQ(last_sync_failure(), (SyncFailure{"uid-ann", "Transcript history could not sync (HTTP 503)."}));
  // The 503 pass emitted its event; the one cut short by the switch emitted none.
  EXPECT_EQ(desk->events("capture-history-changed"), 1u);
  // Ann's change is still waiting, either as a queued mutation or as a changed row, so the sum is
  // 1 wherever it stands.
  EXPECT_EQ(pending() + desk->count("SELECT COUNT(*) FROM capture_history WHERE dirty = 1"), 1);
}

TEST_F(HistorySync, RequestsCheckWhatTheySend) {
  auto c = client();
  auto bad = push_mutation(process_auth(), c, captures::Mutation{"", {}});
  ASSERT_TRUE(std::holds_alternative<RequestFailed>(bad));
  EXPECT_EQ(std::get<RequestFailed>(bad).text, "Invalid transcript operation.");
  auto no_id = delete_remote_transcript(process_auth(), c, captures::DeleteRequest{"op1", ""});
  EXPECT_EQ(std::get<RequestFailed>(no_id).text, "Invalid transcript deletion.");
  // Both were turned down by validation, so the service saw nothing.
  EXPECT_TRUE(http.requests().empty());

  auto deleted = delete_remote_transcript(process_auth(), c, captures::DeleteRequest{"op1", "c9"});
  ASSERT_TRUE(std::holds_alternative<captures::DeleteResult>(deleted));
  // The answer names the user, the operation and the record, matching what was asked.
  EXPECT_EQ(std::get<captures::DeleteResult>(deleted), (captures::DeleteResult{"uid-ann", "op1", "c9"}));
  EXPECT_EQ(http.requests().back().path, "/captures/delete");  // the doubled '/' is gone

  // With the service stopped there is no status to read, so the sentence opens with the exchange's
  // no_answer text.
  http.stop();
  auto down = pull_page(process_auth(), c, 0);
  ASSERT_TRUE(std::holds_alternative<RequestFailed>(down));
  EXPECT_TRUE(std::get<RequestFailed>(down).text.starts_with("Transcript history could not sync: "));
  http.start();
}

TEST_F(HistorySync, ImportAdoptsOwnerlessCapturesAndStartsAPass) {
  sync_loop::test_support::sign_out();
  EXPECT_EQ(import_captures(desk->handle(), std::nullopt).error(), std::string(kSignInBeforeImport));
  sync_loop::test_support::sign_in("uid-ann");
  // An empty list adopts nothing, yet the import succeeds, emits its events and starts a pass.
  EXPECT_EQ(import_captures(desk->handle(), std::vector<std::string>{}), 0u);
  // The pass runs on another thread; without this wait its event and request might not be counted
  // yet.
  sync_loop::test_support::await_background_syncs();
  EXPECT_EQ(desk->events("capture-history-changed"), 2u);  // the import's and its pass's
  EXPECT_EQ(http.requests("GET /captures").size(), 1u);
}

}  // namespace history_test
}  // namespace vantu::capture_history

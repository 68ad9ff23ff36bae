/*
 * Drives the history commands against a signed-in test app, a fake sync service and a fake model
 * gateway. A test seeds captures for an owner, scripts the answers it needs, calls the command and
 * then checks the returned text, the rows left in the store, the requests sent and the events
 * emitted. Several tests end one step with a refusal and go on with the same store, so later
 * counts also prove that the refusal changed nothing.
 */
#include "app/capture/commands/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/capture/records/history_test_support.h"
#include "app/sync/history_sync.h"
#include "core/history/acks.h"
#include "testing/fake_model_gateway.h"

namespace vantu::capture_history {
namespace history_commands_test {

using test_support::add_capture;
using test_support::add_meta;
using test_support::body;
using test_support::put_history;

class HistoryCommands : public accounts_test::SignedInApp {
 protected:
  void SetUp() override {
    SignedInApp::SetUp();
    // The key and model are in place before any test runs, so a re-transcription can get as far as
    // the fake gateway.
    app->state().api_key.set(std::string("test-key"));
    app->state().settings.with([](settings::Settings& s) { s.stt_model = "openai/whisper-1"; });
  }

  void capture(const test_support::LocalCapture& c, std::optional<std::string_view> owner) {
    auto locked = app->state().store.lock();
    add_capture(*locked, c);
    add_meta(*locked, c.id, owner);
  }
  std::string transcript(std::string_view id) {
    // Joins both texts into one comparable string: "new|first" after a correction, "new|<null>"
    // while no first transcript has been set aside. "<gone>" stands for a query that gave no row.
    auto t = store::query_row(
        *app->state().store.lock(), "SELECT transcript || '|' || coalesce(original_transcript,'<null>') FROM captures WHERE id=?",
        [](const store::Row& r) { return r.text(0); }, id);
    return t.value_or("<gone>");
  }
  std::size_t event_count(std::string_view name) {
    auto all = events();
    return static_cast<std::size_t>(std::ranges::count_if(all, [&](const auto& e) { return e.first == name; }));
  }

  // Must stay declared before `openrouter`, whose initializer reads its address; members are built
  // in declaration order and destroyed in reverse. Both exist before SetUp runs.
  testing::FakeModelGateway gateway;
  testing::ScopedEnv openrouter{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
};

template <class T>
std::string failure(const std::expected<T, std::string>& r) {
  return r ? "ok" : r.error();
}

TEST(HistoryListLimit, ClampsToTheListsRange) {
  // No limit gives 200, and 50,000 is cut to 10,000. The value -5 has to be clamped while still
  // signed: converted to unsigned first, it would turn huge and end at 10,000 instead of 1.
  const std::pair<std::optional<std::int64_t>, std::uint64_t> cases[] = {
      {std::nullopt, 200}, {0, 1}, {-5, 1}, {1, 1}, {7, 7}, {10'000, 10'000}, {50'000, 10'000}};
  for (const auto& [given, limit] : cases) EXPECT_EQ(list_limit(given), limit) << given.value_or(-99);
}

TEST_F(HistoryCommands, ListAndStatusFollowTheSignedInAccount) {
  capture({.id = "mine", .created_at = "2024-05-01 09:00:00"}, "u1");
  capture({.id = "loose1"}, std::nullopt);
  capture({.id = "loose2"}, std::nullopt);
  auto rows = list_captures(app->app, 1);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 1u);

  sign_out();
  auto status = capture_history_status(app->app);
  ASSERT_TRUE(status) << status.error();
  // The two captures without an owner are the local-only ones; "mine" belongs to u1 and is left
  // out after signing out.
  EXPECT_EQ(serialize_sync_status(*status).value(), R"({"pending":0,"errors":[],"local_only":2,"cursor":0})");
  EXPECT_EQ(failure(retry_capture_history_sync(app->app)), kSignInToSync);
  rows = list_captures(app->app, std::nullopt);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 2u);
}

TEST_F(HistoryCommands, ABlockedSyncIsTheOneHistoryErrorAndStopsTheRetry) {
  // The failing pass leaves a recorded failure but no row error, so the status has to show exactly
  // one entry, under the id "history".
  http.fail("GET /captures", 500, "down");
  (void)sync_history(app->app);
  ASSERT_TRUE(last_sync_failure());
  auto status = capture_history_status(app->app);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->errors.size(), 1u);
  EXPECT_EQ(status->errors[0].id, "history");
  EXPECT_EQ(status->errors[0].message, last_sync_failure()->error);

  {
    auto locked = app->state().store.lock();
    // The row starts with an error of its own, which the block then overwrites with the account's
    // text.
    put_history(*locked, "u1", "row", body("x"), true, "Too big.");
    ASSERT_TRUE(block_history_sync(*locked, "u1", "This account was deleted."));
  }
  status = capture_history_status(app->app);
  ASSERT_TRUE(status);
  // Row errors come first and the "history" entry last. Its text is now the block, which takes
  // precedence over the failed pass recorded above.
  ASSERT_EQ(status->errors.size(), 2u);
  EXPECT_EQ(status->errors[0].id, "row");
  EXPECT_EQ(status->errors[0].message, "This account was deleted.");  // the block marks every row
  EXPECT_EQ(status->errors[1], (HistoryErrorEntry{"history", "This account was deleted."}));
  EXPECT_EQ(failure(retry_capture_history_sync(app->app)), "This account was deleted.");
  // The refused retry cleared nothing: the row still carries its error.
  EXPECT_EQ(count("SELECT count(*) FROM capture_history WHERE sync_error IS NOT NULL"), 1);
}

TEST_F(HistoryCommands, DeleteRefusesBadIdsBeforeAnyRequest) {
  // One id is 129 letters long, one contains a space and one is empty.
  for (const std::string& id : {std::string(129, 'a'), std::string("a b"), std::string()}) {
    EXPECT_EQ(failure(delete_capture(app->app, id)), kInvalidTranscriptId);
  }
  // The account is signed in, so a valid id would have led to a request; none was sent because the
  // id is checked first.
  EXPECT_TRUE(http.requests("POST /captures/delete").empty());
}

TEST_F(HistoryCommands, DeleteGoesToTheServiceFirst) {
  capture({.id = "c1"}, "u1");
  ASSERT_EQ(failure(delete_capture(app->app, "c1")), "ok");
  auto sent = http.requests("POST /captures/delete");
  ASSERT_EQ(sent.size(), 1u);
  auto request = json::parse(sent[0].body);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->size(), 2u);
  // The operation id is made for the request, so the test can check its length but not its value.
  EXPECT_EQ((*request)["op_id"].get<std::string>().size(), 26u);
  EXPECT_EQ((*request)["id"], "c1");
  EXPECT_EQ(count("SELECT count(*) FROM captures"), 0);
  // At least one, since the test does not fix how often a deletion announces itself.
  EXPECT_GE(event_count("store-changed"), 1u);
  EXPECT_GE(event_count("capture-history-changed"), 1u);

  capture({.id = "c2"}, "u1");
  // The answer names the right user and record, so only the operation id differs from the one just
  // sent. Status 200 is not enough: the local copy has to stay.
  http.fail("POST /captures/delete", 200, R"({"user_id":"u1","op_id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","id":"c2"})");
  EXPECT_EQ(failure(delete_capture(app->app, "c2")), kDeleteAnswerMismatch);
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id='c2'"), 1);

  sign_out();
  // The two deletions above are still in the request log and would spoil the check for an empty
  // one.
  http.clear_requests();
  capture({.id = "c3"}, std::nullopt);
  ASSERT_EQ(failure(delete_capture(app->app, "c3")), "ok");
  EXPECT_TRUE(http.requests("POST /captures/delete").empty());
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id='c3'"), 0);
}

TEST_F(HistoryCommands, UndoPassesTheGuardAndHappensOnce) {
  capture({.id = "theirs"}, "u2");
  EXPECT_EQ(failure(lib::undo_capture(app->app, "theirs")), kOriginalOfAnotherAccount);
  capture({.id = "mine", .actions_json = R"([{"type":"create_task","project":"P","title":"Call Ana"}])"}, "u1");
  EXPECT_EQ(failure(lib::undo_capture(app->app, "mine")), "ok");
  // Exactly one event, so the refused undo of "theirs" emitted none.
  EXPECT_EQ(event_count("store-changed"), 1u);
  EXPECT_EQ(failure(lib::undo_capture(app->app, "mine")), "This capture was already undone");
  // An unknown id is stopped by the ownership guard, so the text is the guard's and not one about
  // undoing.
  EXPECT_EQ(failure(lib::undo_capture(app->app, "nowhere")), kClaimBeforeUse);
}

TEST_F(HistoryCommands, EditsKeepTheFirstTranscript) {
  capture({.id = "c1", .transcript = "by milk"}, "u1");
  // The text is empty once trimmed, so it is refused and the stored transcript stays.
  EXPECT_EQ(failure(lib::edit_capture_transcript(app->app, "c1", " \t ")), kEmptyTranscript);
  // The answer is the text as stored, without the outer spaces.
  EXPECT_EQ(lib::edit_capture_transcript(app->app, "c1", "  buy milk ").value_or("?"), "buy milk");
  EXPECT_EQ(lib::edit_capture_transcript(app->app, "c1", "buy oat milk").value_or("?"), "buy oat milk");
  // The first edit set "by milk" aside; the second must not replace it with "buy milk".
  EXPECT_EQ(transcript("c1"), "buy oat milk|by milk");
  // Two edits succeeded; the refused blank one added no event.
  EXPECT_EQ(event_count("store-changed"), 2u);
  capture({.id = "c2"}, "u2");
  EXPECT_EQ(failure(lib::edit_capture_transcript(app->app, "c2", "mine now")), kOriginalOfAnotherAccount);
  // The transcript is the one the helper gives a capture by default, and no original was set aside
  // by the refused edit.
  EXPECT_EQ(transcript("c2"), "buy milk|<null>");
}

TEST_F(HistoryCommands, RetryTranscribesTheKeptRecordingAgain) {
  capture({.id = "silent"}, "u1");
  EXPECT_EQ(failure(lib::retry_capture_transcript(app->app, "silent")), kNoAudioToRetry);

  capture({.id = "c1", .transcript = "first", .audio = std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}}, "u1");
  // A transcription of spaces only counts as nothing heard, so neither the transcript nor the
  // original changes.
  gateway.script({.body = R"({"text":"   "})"});
  EXPECT_EQ(failure(lib::retry_capture_transcript(app->app, "c1")), kHeardNothingOnRetry);
  EXPECT_EQ(transcript("c1"), "first|<null>");

  gateway.script({.body = R"({"text":" call mom "})"});
  EXPECT_EQ(lib::retry_capture_transcript(app->app, "c1").value_or("?"), "call mom");
  // A second retry replaces "call mom" but leaves "first" as the original, just as repeated edits
  // do.
  gateway.script({.body = R"({"text":"call mum"})"});
  EXPECT_EQ(lib::retry_capture_transcript(app->app, "c1").value_or("?"), "call mum");
  EXPECT_EQ(transcript("c1"), "call mum|first");
  // One request for each scripted answer, which also shows that "silent" failed without reaching
  // the gateway.
  ASSERT_EQ(gateway.requests().size(), 3u);
  EXPECT_EQ(gateway.requests()[0].path, "/audio/transcriptions");
  // Only the two retries that stored a text emit the event.
  EXPECT_EQ(event_count("store-changed"), 2u);
}

}  // namespace history_commands_test
}  // namespace vantu::capture_history

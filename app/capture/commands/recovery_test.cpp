/*
 * Checks how kept captures are listed, offered, discarded and run again, using a signed-in app,
 * rows in its store and state set by hand. A test typically puts a capture in one or more of three
 * places, the saved rows, the memory map and the waiting slot, then calls a command and looks at
 * both its answer and the state it leaves. Those places are filled separately, so a test that
 * needs a capture in two of them writes it twice. The last test instead sends typed captures
 * through the real entry point while a second SQLite connection holds the write lock.
 */
#include "app/capture/commands/recovery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <memory>
#include <string>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/capture/commands/live_typed.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/keep_failed.h"
#include "app/capture/run/retry_check.h"
#include "app/base/state.h"
#include "testing/capture_test_fixture.h"
#include "testing/fake_model_gateway.h"

namespace vantu::capture_recovery {
namespace recovery_commands_test {

class RecoveryCommands : public accounts_test::SignedInApp {
 protected:
  void SetUp() override {
    SignedInApp::SetUp();
    app->state().api_key.set(std::string("test-key"));
    // Consent is part of the common set-up because a retry is refused without it; the refusal test
    // takes it away again.
    app->state().settings.with([](settings::Settings& s) { s.ai_consent_at = "2026-01-01T00:00:00Z"; });
  }

  Pending payload(std::string id, std::string transcript = "call the plumber",
                  std::string created_at = "2026-03-01T10:00:00Z") {
    Pending p;
    p.capture_id = std::move(id);
    p.created_at = std::move(created_at);
    p.account = stamp();
    p.input_kind = "voice";
    p.transcript = std::move(transcript);
    // Read from the live counter, so a payload belongs to the generation that is current when it
    // is built.
    p.gen = app->state().capture_generation.load();
    p.started = std::chrono::steady_clock::now();
    return p;
  }
  // The payload's row, under the signed-in owner.
  void save(const Pending& p, std::optional<std::string_view> error = std::nullopt) {
    auto json = serialize_pending(p);
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // the failure recorded.
    ASSERT_TRUE(json);
    auto locked = app->state().store.lock();
    ASSERT_TRUE(save_capture(*locked, p.capture_id, Owner("u1"), *json, p.created_at, std::nullopt));
    if (error) {
      ASSERT_TRUE(set_error(*locked, Owner("u1"), p.capture_id, *error));
    }
  }
  void keep_in_memory(const Pending& p) {
    // The map is keyed by capture id, so keeping a second payload with the same id replaces the
    // first. The clone leaves the caller's payload free for use in another place.
    app->state().memory_captures.with([&](auto& m) { m[p.capture_id] = std::make_shared<Pending>(clone_pending(p)); });
  }
  std::vector<std::string> listed_ids() {
    auto listed = list_pending_capture_recoveries(app->app);
    EXPECT_TRUE(listed) << listed.error();
    std::vector<std::string> ids;
    // An error becomes an empty list here, so a failed listing is reported by the check above and
    // then as a mismatch in the caller.
    for (const auto& one : listed.value_or(std::vector<PendingCaptureRecovery>{})) ids.push_back(one.id);
    return ids;
  }

  // Declared before the override, which needs its address: members are built in this order, and
  // both are ready before SetUp runs.
  testing::FakeModelGateway gateway;
  testing::ScopedEnv openrouter{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
};

// Turns a result into text, so that one comparison covers both outcomes and a mismatch prints the
// actual error.
std::string failure(const std::expected<void, std::string>& r) { return r ? "ok" : r.error(); }

TEST_F(RecoveryCommands, NothingSavedOffersNothing) {
  EXPECT_EQ(get_pending_capture_recovery(app->app).value(), std::nullopt);
  EXPECT_TRUE(list_pending_capture_recoveries(app->app).value().empty());
}

TEST_F(RecoveryCommands, MemoryCopiesComeFirstAndUnusableRowsSaySo) {
  save(payload("old", "first words", "2026-03-01T09:00:00Z"), "The model timed out.");
  // Only the stamp inside the payload names u2; save still files the row under u1. The row is
  // therefore listed, and the mismatch has to be noticed from the payload.
  Pending theirs = payload("theirs", "x", "2026-03-01T09:30:00Z");
  theirs.account.owner_uid = "u2";
  save(theirs);
  save(payload("broken", "x", "2026-03-01T09:45:00Z"));
  // Damages the payload after a proper save, leaving the row's other columns intact. That is why
  // the row can still take its place by time below: broken at 09:45, theirs at 09:30, old at
  // 09:00.
  sql("UPDATE capture_recovery SET payload='{not json' WHERE id='broken'");
  keep_in_memory(payload("mem", "unsaved words"));

  auto listed = list_pending_capture_recoveries(app->app);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ(to_json((*listed)[0]),
            json::Value::parse(R"({"id":"mem","transcript":"unsaved words","answers":[],"error":")" +
                               std::string(kKeptInMemory) +
                               R"(","can_retry":true,"durable":false,"created_at":"2026-03-01T10:00:00Z","input_kind":"voice"})"));
  // An unreadable row is offered with its id and an error but no words, times or kind, and it
  // cannot be retried.
  EXPECT_EQ((*listed)[1], (PendingCaptureRecovery{"broken", "", {}, std::string(kUnreadableListed), false, true, "", ""}));
  EXPECT_EQ((*listed)[2].error, std::string(kListedOfAnotherAccount));
  EXPECT_EQ((*listed)[3].error, std::string("The model timed out."));
  EXPECT_TRUE((*listed)[3].durable);

  auto offered = get_pending_capture_recovery(app->app);
  ASSERT_TRUE(offered);
  ASSERT_TRUE(*offered);
  EXPECT_EQ((*offered)->id, "mem");
  // With memory emptied, the newest saved row is the broken one. The single offer then reports an
  // error and does not move on to an older row, unlike the list, which shows them all.
  app->state().memory_captures.set({});
  auto newest = get_pending_capture_recovery(app->app);
  ASSERT_FALSE(newest);
  EXPECT_EQ(newest.error(), kUnreadableSaved);

  // Busy: nothing may be retried.
  app->state().capture_busy = true;
  // The flag is set with nothing in flight and nothing waiting, so no row is left out; the rows
  // stay listed and only lose their retry.
  auto busy = list_pending_capture_recoveries(app->app);
  ASSERT_TRUE(busy);
  for (const auto& one : *busy) EXPECT_FALSE(one.can_retry) << one.id;
  EXPECT_EQ(failure(lib::retry_pending_capture(app->app, "old")), kAnotherCaptureBusy);
}

// Memory copies first, created last first, then saved rows newest first:
// creation times compare as times, so ".821Z" is after ".82Z", and on equal
// times the later id comes first.
TEST_F(RecoveryCommands, EveryMemoryCopyIsListedAndTimesCompareAsTimes) {
  // Compared as text, ".82Z" would come after ".821Z" because 'Z' sorts above '1', and this pair
  // would be listed the wrong way round.
  save(payload("saved-82", "x", "2026-03-01T10:00:54.82Z"));
  save(payload("saved-821", "x", "2026-03-01T10:00:54.821Z"));
  keep_in_memory(payload("mem-82", "x", "2026-03-01T10:00:54.82Z"));
  keep_in_memory(payload("mem-821", "x", "2026-03-01T10:00:54.821Z"));
  keep_in_memory(payload("mem-55", "x", "2026-03-01T10:00:55Z"));
  // ".8Z" and ".800Z" are the same instant, so the id decides and mem-8b is listed before mem-8a.
  keep_in_memory(payload("mem-8a", "x", "2026-03-01T10:00:54.8Z"));
  keep_in_memory(payload("mem-8b", "x", "2026-03-01T10:00:54.800Z"));
  // With its offset applied this is 10:00:54.81Z, which falls between .82 and .8. As text, its
  // "12" would put it ahead of all the others.
  keep_in_memory(payload("mem-offset", "x", "2026-03-01T12:00:54.81+02:00"));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"mem-55", "mem-821", "mem-82", "mem-offset", "mem-8b", "mem-8a",
                                                    "saved-821", "saved-82"}));
  EXPECT_EQ(get_pending_capture_recovery(app->app).value()->id, "mem-55");

  // The waiting capture leads, newer ones behind it.
  Pending waiting = payload("waiting", "x", "2026-03-01T10:00:50Z");
  // At 10:00:50 this is the oldest memory copy, so only its place in the waiting slot can bring it
  // to the front. It is held in both the map and the slot but listed once: eight captures from
  // before plus this one make nine.
  keep_in_memory(waiting);
  app->state().awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{waiting}));
  auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 9u);
  EXPECT_EQ(ids[0], "waiting");
  EXPECT_EQ(ids[1], "mem-55");
}

TEST_F(RecoveryCommands, ACaptureWaitingOnItsQuestionIsLeftOut) {
  save(payload("older", "x", "2026-03-01T09:00:00Z"));
  Pending waiting = payload("waiting");
  // The open question is what makes the capture count as being worked on while the busy flag is
  // set.
  waiting.clarifications.push_back(prompt::Clarification{"q1", "Which plumber?", {}});
  save(waiting);
  app->state().awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{waiting}));
  app->state().capture_busy = true;
  EXPECT_EQ(busy_capture_ids(app->state(), true), std::vector<std::string>{"waiting"});
  // The single offer stays silent while the user has a question to answer, although the list still
  // shows the older capture.
  EXPECT_EQ(get_pending_capture_recovery(app->app).value(), std::nullopt);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"older"});
  {
    // A capture in flight takes precedence over the waiting one: now "older" is left out and
    // "waiting" is listed, even though its question is still open.
    auto mark = mark_capture_in_flight(app->state(), "older", 0);
    EXPECT_EQ(busy_capture_ids(app->state(), true), std::vector<std::string>{"older"});
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"waiting"});
  }
}

TEST_F(RecoveryCommands, DiscardForgetsAndCancelsTheWaitingCapture) {
  // An id found nowhere counts as success, so discarding can be repeated.
  EXPECT_EQ(failure(discard_pending_capture(app->app, "nowhere")), "ok");
  Pending waiting = payload("waiting");
  save(waiting);
  keep_in_memory(waiting);
  app->state().awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{waiting}));
  // The capture now sits in a row, in memory and in the waiting slot with the flag set, so the one
  // discard has to clear all four.
  app->state().capture_busy = true;
  const auto before = app->state().capture_generation.load();
  ASSERT_EQ(failure(discard_pending_capture(app->app, "waiting")), "ok");
  // Moving the generation is what cancels: work that still carries the old number can tell that it
  // has been overtaken.
  EXPECT_EQ(app->state().capture_generation.load(), before + 1);
  EXPECT_FALSE(app->state().capture_busy.load());
  EXPECT_EQ(app->state().awaiting.copy(), nullptr);
  EXPECT_TRUE(app->state().memory_captures.copy().empty());
  EXPECT_EQ(count("SELECT count(*) FROM capture_recovery"), 0);
  auto all = events();
  ASSERT_GE(all.size(), 2u);
  // Only the last two events are compared, since earlier steps, such as the first discard, may
  // have emitted their own.
  EXPECT_EQ(all[all.size() - 2], (std::pair<std::string, std::string>{"store-changed", "null"}));
  EXPECT_EQ(all.back(), (std::pair<std::string, std::string>{"capture-history-changed", "null"}));
}

TEST_F(RecoveryCommands, RetryRefusesWhatItMayNotRun) {
  EXPECT_EQ(failure(lib::retry_pending_capture(app->app, "gone")), kNoLongerPending);
  // A refused retry must leave the busy flag clear, or later captures would be turned away as if
  // one were running.
  EXPECT_FALSE(app->state().capture_busy.load());

  Pending clipped = payload("clipped");
  clipped.clip_text = "copied words";
  save(clipped);
  app->state().settings.with([](settings::Settings& s) { s.triage.enabled = true; });
  EXPECT_EQ(failure(lib::retry_pending_capture(app->app, "clipped")), lib::kContextSourceDisabled);
  // The refusal comes before any request is sent, and the row stays for a later try.
  EXPECT_TRUE(gateway.requests().empty());
  EXPECT_EQ(count("SELECT count(*) FROM capture_recovery WHERE id='clipped'"), 1);

  app->state().settings.with([](settings::Settings& s) { s.ai_consent_at.reset(); });
  const auto before = app->state().capture_generation.load();
  // The clipboard text is still not permitted, yet the consent error is the one returned, so
  // consent is checked first. The generation must not move for a retry that never starts.
  EXPECT_EQ(failure(lib::retry_pending_capture(app->app, "clipped")), lib::kAiConsentNeeded);
  EXPECT_EQ(app->state().capture_generation.load(), before);
}

TEST_F(RecoveryCommands, PrepareMovesTheGenerationOnlyFromTheMarkedValue) {
  auto& counter = app->state().capture_generation;
  const auto g = counter.load();
  Pending p = payload("p");
  p.confirmed = true;
  auto ready = prepare_retry(app->app, clone_pending(p), stamp(), counter, g);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->gen, g + 1);
  EXPECT_TRUE(ready->recovery_retry);
  EXPECT_FALSE(ready->confirmed);
  // The first call moved the counter to g + 1, so a second one still expecting g loses the
  // compare-and-swap.
  EXPECT_EQ(prepare_retry(app->app, clone_pending(p), stamp(), counter, g).error(), "Capture cancelled.");
  // A separate counter at the largest value, where adding one would wrap to 0. The call must
  // refuse, and the app's own counter is not disturbed.
  std::atomic<std::uint64_t> last{std::numeric_limits<std::uint64_t>::max()};
  EXPECT_EQ(prepare_retry(app->app, clone_pending(p), stamp(), last, last.load()).error(), kGenerationExhausted);
}

// Typed captures while another program holds the database's write lock past
// the busy time-out: each is kept in memory, and every one of them is
// offered, the last first, without a discard having to reveal the next.
struct HeldWriteLock : testing::CaptureTest {};

TEST_F(HeldWriteLock, EveryCaptureThatCouldNotBeSavedIsListed) {
  sqlite3_busy_timeout(h.state().store.lock()->raw(), 20);  // the real 5 s is too slow for a test
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((h.test().dir.path() / "vantu.db").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without needing a write, and holds it until the
  // ROLLBACK below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  const std::vector<std::string> words = {"buy milk", "call the plumber", "book the dentist"};
  for (const auto& w : words) {
    auto captured = lib::capture_text(h.app(), w);
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(), kKeptInMemory);
  }
  auto listed = list_pending_capture_recoveries(h.app());
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> transcripts;
  for (const auto& one : *listed) {
    transcripts.push_back(one.transcript);
    EXPECT_FALSE(one.durable);
    EXPECT_EQ(one.error, std::string(kKeptInMemory));
    EXPECT_TRUE(one.can_retry);
  }
  ASSERT_EQ(transcripts, (std::vector<std::string>{"book the dentist", "call the plumber", "buy milk"}));
  for (std::size_t i = 1; i < listed->size(); ++i) {
    // Each neighbouring pair must differ in time, which shows that the order comes from the
    // creation times and not from the tie-break on ids.
    EXPECT_TRUE(created_after((*listed)[i - 1].created_at, (*listed)[i].created_at)) << i;
  }
  // A capture that could not be saved is not sent to the model; it waits for a retry.
  EXPECT_EQ(h.gateway.request_count(), 0u);

  // The lock is released before the discard, which needs to write to the same database.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Discarding one leaves the others offered.
  ASSERT_TRUE(discard_pending_capture(h.app(), (*listed)[1].id));
  auto rest = list_pending_capture_recoveries(h.app());
  ASSERT_TRUE(rest) << rest.error();
  ASSERT_EQ(rest->size(), 2u);
  // The middle capture was discarded, so the remaining two keep their order.
  EXPECT_EQ((*rest)[0].transcript, "book the dentist");
  EXPECT_EQ((*rest)[1].transcript, "buy milk");
}

}  // namespace recovery_commands_test
}  // namespace vantu::capture_recovery

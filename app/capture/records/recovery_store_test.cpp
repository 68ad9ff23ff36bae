// Capture recovery: the saved payload, the in-flight mark, the memory-only
// copies and the save before an update, on a signed-in program.
#include <gtest/gtest.h>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/keep_failed.h"
#include "app/base/logging.h"
#include "app/base/state.h"

namespace vantu::capture_recovery {
namespace {

class Recovery : public accounts_test::SignedInApp {
 protected:
  Pending payload(std::string id = "cap-1", std::string transcript = "call the plumber") {
    Pending p;
    p.capture_id = std::move(id);
    p.created_at = "2026-03-01T10:00:00Z";
    p.account = stamp();
    p.input_kind = "voice";
    p.transcript = std::move(transcript);
    p.gen = app->state().capture_generation.load();
    p.started = std::chrono::steady_clock::now();
    return p;
  }
  std::string column(std::string_view name, std::string_view id) {
    auto value = store::query_row(
        *app->state().store.lock(), fmt::format("SELECT coalesce({}, '<null>') FROM capture_recovery WHERE id = ?1", name),
        [](const store::Row& r) { return r.text(0); }, id);
    return value.value_or("<no row>");
  }
  void commit_row(std::string_view id) { sql("INSERT INTO captures (id, transcript) VALUES (?1, 'x')", id); }
  std::size_t in_memory() { return app->state().memory_captures.copy().size(); }
  static std::string failure(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }
};

TEST_F(Recovery, PayloadWritesKeepTheRowOneCaptureAndRefuseWhatIsGone) {
  Pending stale = payload();
  stale.gen = app->state().capture_generation.load() + 1;
  EXPECT_EQ(failure(store_payload(app->app, stale)), "Capture cancelled.");
  EXPECT_EQ(column("id", "cap-1"), "<no row>");

  Pending first = payload();
  first.audio_wav = std::vector<std::uint8_t>{1, 2, 3};
  ASSERT_EQ(failure(store_payload(app->app, first)), "");
  ASSERT_TRUE(set_error(*app->state().store.lock(), std::string_view("u1"), "cap-1", "it broke"));
  Pending second = payload("cap-1", "call the electrician");
  second.created_at = "2026-03-02T10:00:00Z";
  ASSERT_EQ(failure(store_payload(app->app, second)), "");
  EXPECT_EQ(column("error", "cap-1"), "<null>");
  EXPECT_EQ(column("created_at", "cap-1"), "2026-03-01T10:00:00Z");
  EXPECT_EQ(column("CAST(length(audio_wav) AS TEXT)", "cap-1"), "3");
  EXPECT_EQ(parse_pending(column("payload", "cap-1")).value().transcript, "call the electrician");

  commit_row("cap-2");
  EXPECT_EQ(failure(store_payload(app->app, payload("cap-2"))), kAppliedOrForeign);
  EXPECT_EQ(failure(update_payload(app->app, payload("cap-2"))), kDiscardedOrApplied);

  // A memory copy does not stand in for the row.
  app->state().memory_captures.with([&](auto& m) { m["cap-3"] = std::make_shared<Pending>(payload("cap-3")); });
  EXPECT_EQ(failure(update_saved_payload(app->app, payload("cap-3"))), kDiscardedOrApplied);
  EXPECT_EQ(in_memory(), 1u);
  ASSERT_EQ(failure(store_payload(app->app, payload("cap-3"))), "");
  EXPECT_EQ(in_memory(), 0u);
}

TEST_F(Recovery, ALaterMarkOutlivesTheEarlierOnesRelease) {
  lib::AppState& state = app->state();
  std::optional<InFlightMark> four(mark_capture_in_flight(state, "cap-1", 4));
  std::optional<InFlightMark> five(mark_capture_in_flight(state, "cap-1", 5));
  four.reset();
  ASSERT_TRUE(state.in_flight.copy());
  EXPECT_EQ(state.in_flight.copy()->generation, 5u);
  five.reset();
  EXPECT_EQ(capture_in_flight(state), std::nullopt);
}

TEST_F(Recovery, AFailedWriteOfTheCurrentCaptureIsKeptAndOffered) {
  app->state().capture_busy = true;
  EXPECT_EQ(keep_failed_capture(app->app, payload(), "disk full"), kKeptInMemory);
  EXPECT_EQ(in_memory(), 1u);
  auto waiting = app->state().awaiting.copy();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->payload.capture_id, "cap-1");
  EXPECT_FALSE(app->state().capture_busy);
  auto sent = events();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, "widget-state");
  EXPECT_NE(sent[0].second.find(
                R"({"message":"Could not save this capture to disk. Your words remain available in this running app. )"
                R"(Copy them before closing Vantu.","recovery_id":"cap-1","can_retry":true,"durable":false})"),
            std::string::npos)
      << sent[0].second;
  EXPECT_EQ(sent[1], (std::pair<std::string, std::string>{"store-changed", "null"}));
  EXPECT_EQ(sent[2], (std::pair<std::string, std::string>{"capture-history-changed", "null"}));

  Pending cancelled = payload("cap-2");
  app->state().capture_generation.fetch_add(1);
  EXPECT_EQ(keep_failed_capture(app->app, std::move(cancelled), "disk full"), "disk full");
  EXPECT_EQ(in_memory(), 1u);
}

TEST_F(Recovery, MemoryCopiesPreferTheWaitingCaptureThenTheNewest) {
  lib::AppState& state = app->state();
  auto keep = [&](std::string id, std::string created) {
    Pending p = payload(id);
    p.created_at = std::move(created);
    state.memory_captures.with([&](auto& m) { m[id] = std::make_shared<Pending>(std::move(p)); });
  };
  keep("cap-a", "2026-03-01T10:00:00Z");
  keep("cap-c", "2026-03-01T09:00:00Z");
  keep("cap-b", "2026-03-01T10:00:00Z");
  EXPECT_EQ(memory_copy(state, "u1", std::nullopt)->capture_id, "cap-b");
  EXPECT_EQ(memory_copy(state, "u1", "cap-c")->capture_id, "cap-c");
  EXPECT_EQ(memory_copy(state, std::nullopt, std::nullopt), std::nullopt);
  state.awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{payload("cap-w")}));
  EXPECT_EQ(memory_copy(state, "u1", std::nullopt)->capture_id, "cap-w");

  Pending copy = payload("cap-a");
  SavedCapture same{"cap-a", serialize_pending(copy).value(), std::nullopt, std::nullopt};
  SavedCapture other = same;
  copy.answers = {{"Which plumber?", "Ann"}};
  EXPECT_FALSE(merge_saved_capture(copy, same).value()->durable);
  other.payload = serialize_pending(copy).value();
  EXPECT_TRUE(merge_saved_capture(copy, other).value()->durable);
  SavedCapture broken{"cap-a", "{", std::nullopt, std::nullopt};
  EXPECT_EQ(merge_saved_capture(std::nullopt, broken).error(), kUnreadableSaved);
  EXPECT_EQ(merge_saved_capture(std::nullopt, std::nullopt).value(), std::nullopt);
}

TEST_F(Recovery, BeforeAnUpdateEveryMemoryCaptureIsWrittenOnce) {
  lib::AppState& state = app->state();
  EXPECT_EQ(save_all_before_update(app->app).value(), 0u);

  Pending waiting = payload("cap-1");
  state.awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{clone_pending(waiting)}));
  state.memory_captures.with([&](auto& m) { m["cap-1"] = std::make_shared<Pending>(clone_pending(waiting)); });
  EXPECT_EQ(save_all_before_update(app->app).value(), 1u);
  EXPECT_EQ(save_all_before_update(app->app).value(), 0u);  // already on disk as it is

  commit_row("cap-2");
  state.memory_captures.with([&](auto& m) { m["cap-2"] = std::make_shared<Pending>(payload("cap-2")); });
  auto blocked = save_all_before_update(app->app);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), std::vector<std::string>{"cap-2: " + std::string(kAppliedOrForeign)});
  state.memory_captures.with([&](auto& m) { m.erase("cap-2"); });

  // Made before a switch of account: written under its own owner.
  Pending earlier = payload("cap-3");
  sign_out();
  sign_in("u2");
  state.memory_captures.with([&](auto& m) { m["cap-3"] = std::make_shared<Pending>(std::move(earlier)); });
  EXPECT_EQ(save_all_before_update(app->app).value(), 1u);
  EXPECT_EQ(column("owner_id", "cap-3"), "u1");
}

TEST_F(Recovery, CancellingAQuestionForgetsItsDraftButNotARunsCapture) {
  lib::AppState& state = app->state();
  Pending asking = payload();
  asking.clarifications.push_back(prompt::Clarification{"q1", "Which plumber?", {}});
  ASSERT_EQ(failure(store_payload(app->app, asking)), "");
  state.awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{clone_pending(asking)}));
  state.capture_busy = true;
  const auto generation = state.capture_generation.load();
  {
    InFlightMark running = mark_capture_in_flight(state, "cap-1", generation);
    forget_cancelled_capture(app->app);
    EXPECT_EQ(column("id", "cap-1"), "cap-1");
  }
  forget_cancelled_capture(app->app);
  EXPECT_EQ(column("id", "cap-1"), "<no row>");
  EXPECT_EQ(state.capture_generation.load(), generation + 1);
}

TEST_F(Recovery, AFailedRunIsMarkedAndEntersTheHistory) {
  Pending p = payload();
  p.stt_ms = static_cast<SttMillis>(1) << 70;
  ASSERT_EQ(failure(store_payload(app->app, p)), "");
  ASSERT_EQ(failure(record_failure(app->app, p, "The AI returned no answer.")), "");
  EXPECT_EQ(column("error", "cap-1"), "The AI returned no answer.");
  auto body = store::query_row(
      *app->state().store.lock(), "SELECT body FROM capture_history WHERE owner_id = 'u1' AND id = 'cap-1'",
      [](const store::Row& r) { return r.text(0); });
  ASSERT_TRUE(body) << body.error().message;
  auto value = json::parse(*body).value();
  EXPECT_EQ(value["platform"], "linux");
  EXPECT_EQ(value["error_message"], "The AI returned no answer.");
  EXPECT_EQ(value["stt_ms"], 9007199254740991ull);

  // No row: nothing to mark, but the pages still hear of it.
  auto before = events().size();
  ASSERT_EQ(failure(record_failure(app->app, payload("cap-9"), "x")), "");
  EXPECT_EQ(events().size(), before + 2);
}

}  // namespace
}  // namespace vantu::capture_recovery

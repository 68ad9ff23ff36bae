/*
 * Drives rerun_capture through a harness with an SQL store and a scripted model gateway, then
 * checks the captures row, the tasks table and the emitted events. The tests store a capture,
 * queue the answers the gateway will give, make the call and read the row back. Two tests hold the
 * answers so that something can happen between the model request and the commit: they wait for the
 * requests to arrive, act, and then release the answers.
 */
#include "app/capture/commands/rerun.h"

#include <gtest/gtest.h>

#include <future>

#include "core/history/local.h"
#include "core/history/meta.h"
#include "core/store/captures.h"
#include "testing/capture_harness.h"

namespace vantu::pipeline {
namespace rerun_test {

using vantu::testing::CaptureHarness;
using vantu::testing::FakeModelGateway;

// Names the project that SetUp inserts, so applying this answer adds one task.
constexpr std::string_view kMilk = R"({"actions":[{"type":"create_task","project":"Home","title":"Milk"}]})";

struct Rerun : ::testing::Test {
  CaptureHarness h;

  void SetUp() override {
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO projects (id, name) VALUES ('p1', 'Home')"));
  }
  // Writes the row and its local history record together; an id with neither gets
  // kNoLocalEvidence. Without `undone_at`, a list whose action has a created_id counts as still
  // applied.
  void stored(std::string_view id, std::string_view transcript, std::optional<std::string_view> actions_json,
              std::optional<std::string_view> undone_at = std::nullopt, std::string_view kind = "typed") {
    // The lock ends with this helper, because rerun_capture takes the store lock itself.
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db,
                               "INSERT INTO captures (id, transcript, actions_json, undone_at) VALUES (?1, ?2, ?3, ?4)",
                               id, transcript, actions_json, undone_at));
    ASSERT_TRUE(capture_history::record_local_capture(*db, id, std::nullopt, "linux", kind));
  }
  // A held answer stays back until gateway.release(), which leaves a test time to change the row
  // under a running call.
  void answer(std::string_view content, bool held = false) {
    h.gateway.script({.body = FakeModelGateway::chat_answer(content), .held = held});
  }
  store::Capture row(std::string_view id) {
    auto db = h.state().store.lock();
    return store::get_capture(*db, id).value().value();
  }
  std::vector<std::pair<std::string, std::string>> tasks() {
    auto db = h.state().store.lock();
    // A null origin reads as empty text, and sorting by title keeps the comparison independent of
    // insertion order.
    return store::query_rows(
               *db, "SELECT title, COALESCE(origin, '') FROM tasks ORDER BY title",
               [](const store::Row& r) { return std::pair(r.text(0), r.text(1)); })
        .value();
  }
};

TEST_F(Rerun, RefusalsLeaveTheCaptureAsItWas) {
  struct Case {
    std::string name;
    std::optional<std::string> actions_json;
    std::string transcript;
    // None where the refusal must come before the model is asked.
    std::optional<std::string> answer;
    std::string error;
  };
  // The "questions" case fixes how several questions are joined: A, B and C become "A / B / C".
  // The "rule" case carries a question and a rule proposal at once and expects the rule sentence,
  // so the rule has precedence.
  const std::vector<Case> cases{
      {"applied", R"([{"type":"create_project","name":"Home","created_id":"p1"}])", "buy milk", std::nullopt,
       std::string(kRerunStillApplied)},
      {"blank", std::nullopt, "  \n", std::nullopt, std::string(kRerunBlank)},
      {"questions", "[]", "buy milk",
       R"({"actions":[],"clarifications":[{"id":"1","question":"A"},{"id":"2","question":"B"},)"
       R"({"id":"3","question":"C"}]})",
       "The AI needs clarification first: A / B / C"},
      {"rule", std::nullopt, "buy milk",
       R"({"actions":[],"clarifications":[{"id":"1","question":"A"}],)"
       R"("rule_proposals":[{"instruction":"Put errands in Home","intent":"create"}]})",
       std::string(kRerunProposesRule)},
  };
  for (const auto& c : cases) {
    stored(c.name, c.transcript, c.actions_json);
    if (c.answer) answer(*c.answer);
    auto result = rerun_capture(h.app(), c.name);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // Compares the optionals, so a null list must stay null and "[]" must stay "[]".
    EXPECT_EQ(row(c.name).actions_json, c.actions_json) << c.name;
  }
  EXPECT_EQ(rerun_capture(h.app(), "missing").error(), capture_history::kNoLocalEvidence);
  // Two requests for five calls: the applied, blank and missing captures are refused before the
  // model is asked.
  EXPECT_EQ(h.gateway.request_count(), 2u);
  EXPECT_TRUE(tasks().empty());
  EXPECT_TRUE(h.event_names().empty());
}

TEST_F(Rerun, TheNewAnswerReplacesAnUndoneOneAsVoice) {
  // The undo stamp is what lets a list with a created_id be run again.
  stored("c1", "buy milk", R"([{"type":"create_project","name":"Old","created_id":"p9"}])", "2026-01-02 00:00:00");
  answer(kMilk);
  auto result = rerun_capture(h.app(), "c1");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, kRerunDefaultSummary);
  // The origin is "voice" although the capture was stored as typed.
  EXPECT_EQ(tasks(), (std::vector<std::pair<std::string, std::string>>{{"Milk", "voice"}}));
  auto after = row("c1");
  EXPECT_NE(after.actions_json->find(R"("title":"Milk")"), std::string::npos);
  EXPECT_EQ(after.summary, kRerunDefaultSummary);
  // The commit clears the undo stamp, which is why the second call below finds the capture
  // applied.
  EXPECT_EQ(after.undone_at, std::nullopt);
  EXPECT_EQ(h.event_names(), std::vector<std::string>{"store-changed"});
  // Applied again now: a second re-run is refused.
  EXPECT_EQ(rerun_capture(h.app(), "c1").error(), kRerunStillApplied);
}

TEST_F(Rerun, AnUndoDuringTheModelCallAppliesNothing) {
  stored("c1", "buy milk", "[]");
  answer(kMilk, true);
  auto running = std::async(std::launch::async, [&] { return rerun_capture(h.app(), "c1"); });
  // By now the call has read the row and sent its request, so the update below falls between its
  // read and its commit.
  h.gateway.wait_for_requests(1);
  {
    // The inner block gives the lock back before the release; kept until running.get(), it would
    // block the commit that get() waits for.
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "UPDATE captures SET undone_at = datetime('now') WHERE id = 'c1'"));
  }
  h.gateway.release();
  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRerunChanged);
  EXPECT_TRUE(tasks().empty());
  EXPECT_EQ(row("c1").actions_json, "[]");
}

TEST_F(Rerun, OfTwoOverlappingRerunsOnlyTheFirstApplies) {
  stored("c1", "buy milk", std::nullopt);
  answer(kMilk, true);
  answer(kMilk, true);
  auto first = std::async(std::launch::async, [&] { return rerun_capture(h.app(), "c1"); });
  auto second = std::async(std::launch::async, [&] { return rerun_capture(h.app(), "c1"); });
  // Both calls must have read the row before either answer is released. Otherwise the later one
  // could find the capture already applied and fail with another sentence.
  h.gateway.wait_for_requests(2);
  h.gateway.release();
  std::vector<std::expected<std::string, std::string>> results{first.get(), second.get()};
  // Either thread may win, so the test counts successes and does not expect a particular one.
  int applied = 0;
  for (const auto& r : results) {
    if (r) {
      ++applied;
    } else {
      EXPECT_EQ(r.error(), kRerunChanged);
    }
  }
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(tasks().size(), 1u);
}

TEST_F(Rerun, CalendarOutcomesJoinTheSummaryAndTheRow) {
  stored("c1", "dentist friday at three", "[]");
  // The event is not created in this harness, yet the re-run succeeds: a calendar outcome is
  // reported, not returned as an error.
  answer(R"({"actions":[{"type":"create_calendar_event","title":"Dentist","date":"2026-05-01",)"
         R"("start_time":"15:00"}],"summary":"Booked."})");
  auto result = rerun_capture(h.app(), "c1");
  ASSERT_TRUE(result) << result.error();
  // Checks the opening alone, since the rest is the calendar step's own wording.
  EXPECT_TRUE(result->starts_with("Booked. (\nCalendar: ")) << *result;
  auto after = row("c1");
  // The stored summary equals the returned text, so the outcome was written back to the row after
  // the follow-up ran.
  EXPECT_EQ(after.summary, *result);
  EXPECT_NE(after.actions_json->find(R"("created":false)"), std::string::npos) << *after.actions_json;
}

}  // namespace rerun_test
}  // namespace vantu::pipeline

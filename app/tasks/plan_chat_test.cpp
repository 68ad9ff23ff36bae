// The day's conversation in a temporary store, and its two commands over a
// signed-in program.
#include "app/tasks/plan_chat.h"

#include <gtest/gtest.h>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/ipc/test_support.h"
#include "app/tasks/plan_send.h"
#include "core/store/time.h"
#include "testing/temp_store.h"

namespace vantu::plan {
namespace plan_chat_test {

// The directory is declared before the store, so the store is destroyed first, while its directory
// still exists.
struct PlanChatStore : ::testing::Test {
  testing::TempDir dir;
  store::Store db = testing::open_test_store(dir);

  // Stores the capture as JSON text, the form adopt_todays_captures parses. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void history(std::string_view id, const json::Value& body, std::string_view owner = "u1") {
    ASSERT_TRUE(store::execute(db, "INSERT INTO capture_history (owner_id, id, body) VALUES (?1, ?2, ?3)", owner, id,
                               json::dump(body)));
  }
  // Joins role and body, so one comparison checks who speaks, the text and the order.
  std::vector<std::string> bodies(std::string_view day) {
    std::vector<std::string> out;
    auto messages = day_messages(db, day);  // held: the loop must not walk a destroyed result
    for (auto& m : messages.value()) out.push_back(m.role + ": " + m.body);
    return out;
  }
};

TEST_F(PlanChatStore, ADayReadsInTheOrderItWasStoredWithinASecond) {
  // Ids that sort against the order of storing, all in one second.
  for (auto [id, body] : {std::pair{"zz", "first"}, {"mm", "second"}, {"aa", "third"}}) {
    ASSERT_TRUE(insert_message_if_absent(db, id, "2026-03-02", "user", body, "2026-03-02 09:00:00"));
  }
  // The id zz is taken, so nothing changes: neither the body nor the earlier time replaces what
  // was stored first.
  ASSERT_TRUE(insert_message_if_absent(db, "zz", "2026-03-02", "user", "again", "2026-03-02 08:00:00"));
  // Stored last but read first. Without normalising, the T would sort after the space in the other
  // times and 08:59 would land behind 09:00.
  ASSERT_TRUE(insert_message_if_absent(db, "early", "2026-03-02", "assistant", "earlier", "2026-03-02T08:59:00Z"));
  // The zero-width space becomes a plain space while the line break stays. The message belongs to
  // the next day, so it must not show up in March 2.
  ASSERT_TRUE(append_message(db, "2026-03-03", "user", "line one\nline two\u200b"));
  EXPECT_EQ(bodies("2026-03-02"),
            (std::vector<std::string>{"assistant: earlier", "user: first", "user: second", "user: third"}));
  EXPECT_EQ(bodies("2026-03-03"), (std::vector<std::string>{"user: line one\nline two "}));
  // Three burst messages and the early one; the ignored duplicate and the message of March 3 do
  // not count.
  EXPECT_EQ(delete_day_messages(db, "2026-03-02").value(), 4);
  EXPECT_TRUE(bodies("2026-03-02").empty());
}

// The same five captures are offered under two zones, so each call shows which of them the day,
// the owner or the missing exchange keeps out.
TEST_F(PlanChatStore, AdoptsTodaysCapturesOnceAndKeepsThemOutAfterAClear) {
  const json::Value said{{"transcript", "Plan my day. This is my scheduled daily plan."},
                         {"input_kind", "plan"},
                         {"summary", "Planned 1 task."},
                         {"created_at", "2026-03-02T07:30:00Z"}};
  // 07:30 UTC is 08:30 in Berlin, so this one belongs to March 2 there.
  history("c-plan", said);
  // 23:30 in Berlin the day before: another day there.
  json::Value late = said;
  late["transcript"] = "Buy milk";
  late["input_kind"] = "voice";
  // In Tokyo the same moment is 07:30 on March 2, so this capture joins once the zone changes.
  late["created_at"] = "2026-03-01T22:30:00Z";
  history("c-late", late);
  // The previous UTC day but today in Tokyo.
  json::Value tokyo = late;
  tokyo["transcript"] = "Call Anna";
  tokyo["created_at"] = "2026-03-01T16:00:00Z";
  history("c-tokyo", tokyo);
  // Its time falls on March 2 in both zones, so the date is not what keeps it out; it has no
  // summary to serve as an answer.
  json::Value silent{{"transcript", "hm"}, {"created_at", "2026-03-02T08:00:00Z"}};
  history("c-silent", silent);
  // The same content under another owner must not reach the conversation of u1.
  history("c-other", said, "u2");

  EXPECT_EQ(adopt_todays_captures(db, "u1", "2026-03-02", "Europe/Berlin").value(), 1u);
  EXPECT_EQ(bodies("2026-03-02"), (std::vector<std::string>{"user: Plan my day.", "assistant: Planned 1 task."}));
  // The plan capture is now marked in plan_adopted, so nothing is left for Berlin.
  EXPECT_EQ(adopt_todays_captures(db, "u1", "2026-03-02", "Europe/Berlin").value(), 0u);
  // The two are c-late and c-tokyo; c-plan was taken by the first call.
  EXPECT_EQ(adopt_todays_captures(db, "u1", "2026-03-02", "Asia/Tokyo").value(), 2u);  // the silent one never
  // Only messages are deleted. The marks stay, so the call below finds no capture to take.
  ASSERT_TRUE(delete_day_messages(db, "2026-03-02"));
  EXPECT_EQ(adopt_todays_captures(db, "u1", "2026-03-02", "Asia/Tokyo").value(), 0u);
  EXPECT_TRUE(bodies("2026-03-02").empty());
}

TEST_F(PlanChatStore, AnUnreadableBodyIsPassedOver) {
  // A lone brace is not valid JSON; the call has to succeed with zero instead of failing over one
  // row.
  ASSERT_TRUE(store::execute(db, "INSERT INTO capture_history (owner_id, id, body) VALUES ('u1', 'bad', '{')"));
  EXPECT_EQ(adopt_todays_captures(db, "u1", "2026-03-02", "UTC").value(), 0u);
}

struct PlanChatCommands : accounts_test::SignedInApp {
  // UTC matches the timezone the test sets, so both sides name the same day.
  std::string today() { return store::today_in_zone(std::string_view("UTC")); }
};

TEST_F(PlanChatCommands, ListingAdoptsTodaysPlanAndAClearedDayStaysEmpty) {
  app->state().settings.with([](settings::Settings& s) { s.timezone = "UTC"; });
  const json::Value plan{{"transcript", "Plan my day. This is my scheduled daily plan."},
                         {"input_kind", "plan"},
                         {"summary", "Here is your day"},
                         {"created_at", today() + "T00:00:01Z"}};
  sql("INSERT INTO capture_history (owner_id, id, body) VALUES ('u1', 'c1', ?1)", json::dump(plan));
  auto listed = ipc::testing::call_text("plan_messages", "{}", &app->app);
  // The whole answer is compared as text, which also pins that id and day are left out and that
  // the time comes back in the database's form.
  EXPECT_EQ(listed, "ok: " + json::dump(json::Value::array(
                                 {json::Value{{"role", "user"},
                                              {"body", "Plan my day."},
                                              {"created_at", today() + " 00:00:01"}},
                                  json::Value{{"role", "assistant"},
                                              {"body", "Here is your day"},
                                              {"created_at", today() + " 00:00:01"}}})));
  EXPECT_EQ(ipc::testing::call_text("plan_clear", "{}", &app->app), "ok: 2");
  // Listing tries to adopt again, so the empty answer shows that the mark outlived the clearing.
  EXPECT_EQ(ipc::testing::call_text("plan_messages", "{}", &app->app), "ok: []");
  EXPECT_EQ(events().back().first, "store-changed");
}

}  // namespace plan_chat_test
}  // namespace vantu::plan

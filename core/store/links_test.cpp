/*
 * Checks task links and calendar events on a store with one project and three tasks. Rows are made
 * through the store calls or plain SQL, read back from the side under test, and counted where a
 * write must replace or skip instead of adding. Deleting a task is used to show what goes with it
 * and what stays behind.
 */
#include "core/store/links.h"

#include <gtest/gtest.h>

#include "core/store/tasks.h"
#include "core/store/tasks_test_fixture.h"

namespace vantu::store {
namespace {

class LinkTest : public TaskStoreTest {
 protected:
  // B alone is done, so a link that showed the asking task's status instead of the other's would
  // be noticed.
  void SetUp() override {
    add_project("P1", "Home");
    add_task("A", "P1", "Paint the fence");
    add_task("B", "P1", "Buy paint", "2025-03-01 10:00:00", "done");
    add_task("C", "P1", "Sand the fence");
  }

  void link(std::string_view id, std::string_view from, std::string_view to, std::string_view kind) {
    // One second for all: the order must still be the order made.
    sql("INSERT INTO task_links (id, from_task, to_task, kind, created_at) VALUES (?1, ?2, ?3, ?4, "
        "'2025-03-07 10:00:00')",
        id, from, to, kind);
  }

  // A failed read is reported and gives an empty list, so the comparison that follows fails too
  // instead of reading a missing value.
  std::vector<TaskLink> links_of(std::string_view task) {
    auto r = list_task_links(store, task);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : std::vector<TaskLink>{};
  }
};

TEST_F(LinkTest, LinksSeenFromEitherEnd) {
  // The ids are deliberately not in alphabetical order: with equal times, L3, L1, L2 can come back
  // only by the order of insertion.
  link("L3", "B", "A", "blocks");
  link("L1", "A", "C", "blocks");
  link("L2", "C", "A", "related");
  EXPECT_EQ(links_of("A"), (std::vector<TaskLink>{{"L3", "B", "Buy paint", "done", "blocked_by"},
                                                  {"L1", "C", "Sand the fence", "open", "blocks"},
                                                  {"L2", "C", "Sand the fence", "open", "related"}}));
  // The same two rows from the other end: L1 turns from "blocks" into "blocked_by", while L2 stays
  // "related".
  EXPECT_EQ(links_of("C"), (std::vector<TaskLink>{{"L1", "A", "Paint the fence", "open", "blocked_by"},
                                                  {"L2", "A", "Paint the fence", "open", "related"}}));
  EXPECT_EQ(json::dump(to_json(links_of("B")[0])),
            R"({"link_id":"L3","task_id":"A","title":"Paint the fence","status":"open","relation":"blocks"})");

  EXPECT_EQ(*delete_task_link(store, "L1"), 1);
  EXPECT_EQ(*delete_task_link(store, "L1"), 0);
  // L3 must vanish with B, and with L1 deleted above only L2 is left for A.
  ASSERT_TRUE(delete_task(store, "B"));
  EXPECT_EQ(links_of("A"), (std::vector<TaskLink>{{"L2", "C", "Sand the fence", "open", "related"}}));
}

TEST_F(LinkTest, CalendarEventLink) {
  auto none = get_task_calendar_event(store, "A");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  ASSERT_TRUE(upsert_calendar_event(store, {"A", "E1", "https://cal/e1", "Paint", "2025-03-07", "09:00"}));
  // Sets the stamp far back, so that the next write can be seen to renew it without waiting for
  // the clock to advance.
  sql("UPDATE calendar_events SET synced_at = '2000-01-01 00:00:00'");
  // Every field but the task differs, and the link is absent, which must clear the stored one and
  // not keep it.
  ASSERT_TRUE(upsert_calendar_event(store, {"A", "E2", std::nullopt, "Paint again", "2025-03-08", "10:00"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_events"), 1);
  // The comparison itself is the answer, 1 for true. Timestamps in this form sort as text in time
  // order.
  EXPECT_EQ(count("SELECT synced_at > '2000-01-01 00:00:00' FROM calendar_events"), 1);
  auto got = get_task_calendar_event(store, "A");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, (CalendarEventLink{"A", "E2", std::nullopt, "Paint again", "2025-03-08", "10:00"}));
  EXPECT_EQ(json::dump(to_json(**got)),
            R"({"task_id":"A","event_id":"E2","html_link":null,"title":"Paint again","date":"2025-03-08",)"
            R"("start_time":"10:00"})");

  // An event for a task that doesn't exist is refused, not stored without an owner.
  EXPECT_FALSE(upsert_calendar_event(store, {"nope", "E3", std::nullopt, "x", "2025-03-08", "10:00"}));
  ASSERT_TRUE(delete_calendar_link(store, "A"));
  ASSERT_TRUE(delete_calendar_link(store, "A"));  // no row is no error
  EXPECT_FALSE(*get_task_calendar_event(store, "A"));
}

TEST_F(LinkTest, AbandonedEventsOutliveTheTaskAndAreAdopted) {
  // Nothing is linked yet, so the answer is false and, as the count shows, no record is made.
  EXPECT_FALSE(*abandon_calendar_event(store, "CAP", "Paint", "2025-03-07", "09:00"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM abandoned_calendar_events"), 0);

  ASSERT_TRUE(upsert_calendar_event(store, {"A", "E1", "https://cal/e1", "Paint", "2025-03-07", "09:00"}));
  EXPECT_TRUE(*abandon_calendar_event(store, "CAP", "Paint", "2025-03-07", "09:00"));
  // The task's row is still there, so the repeat finds the event and answers true again, yet the
  // count stays at 1.
  EXPECT_TRUE(*abandon_calendar_event(store, "CAP", "Paint", "2025-03-07", "09:00"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM abandoned_calendar_events"), 1);
  // The kept record belongs to the capture, not to the task, and so must survive this.
  ASSERT_TRUE(delete_task(store, "A"));

  // Found by capture, title and date; the start time may have moved.
  auto found = find_abandoned_calendar_event(store, "CAP", "Paint", "2025-03-07");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, (AbandonedCalendarEvent{"E1", "https://cal/e1"}));
  // Another capture must not adopt the event, even with the same title and date.
  EXPECT_FALSE(*find_abandoned_calendar_event(store, "OTHER", "Paint", "2025-03-07"));
  EXPECT_FALSE(*find_abandoned_calendar_event(store, "CAP", "Paint", "2025-03-08"));

  EXPECT_EQ(*forget_abandoned_calendar_event(store, "CAP", "E1"), 1);
  // The first call removed the record, so the repeat deletes 0 rows and is no error.
  EXPECT_EQ(*forget_abandoned_calendar_event(store, "CAP", "E1"), 0);
}

}  // namespace
}  // namespace vantu::store

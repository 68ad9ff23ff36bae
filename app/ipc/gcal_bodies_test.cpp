/*
 * Walks one calendar connection through the route table by command name: not connected, connected,
 * an event listed and deleted, then disconnected. The steps share one fixture and depend on their
 * order, since each expects the state the earlier ones left.
 */
#include "app/ipc/gcal_bodies.h"

#include <gtest/gtest.h>

#include "app/integrations/gcal_test_fixture.h"
#include "app/ipc/test_support.h"

namespace vantu::ipc {
namespace gcal_bodies_test {

class GcalBodies : public gcal_test_support::GcalApp {};

TEST_F(GcalBodies, TheCalendarCommandsThroughTheRouteTable) {
  const lib::AppHandle* handle = &app.app;
  EXPECT_EQ(testing::call_text("gcal_status", "{}", handle), R"(ok: {"configured":true,"connected":false})");
  // A refusal comes back as the bare sentence, without the "ok: " that marks a success.
  EXPECT_EQ(testing::call_text("calendar_events_on", R"({"date":"2025-03-30"})", handle),
            "Google Calendar is not connected");
  connect_stored();
  EXPECT_EQ(testing::call_text("gcal_status", "{}", handle), R"(ok: {"configured":true,"connected":true})");
  // The scripted "summary" must come out as "title", and the full start time as just "09:30".
  gcal.script(vantu::testing::FakeGcal::Endpoint::List,
              {200, R"({"items":[{"id":"e1","summary":"Dentist","start":{"dateTime":"2025-03-04T09:30:00+01:00"}}]})"});
  EXPECT_EQ(testing::call_text("calendar_events_on", R"({"date":"2025-03-30"})", handle),
            R"(ok: [{"id":"e1","title":"Dentist","start":"09:30"}])");
  EXPECT_EQ(testing::call_text("delete_calendar_event", R"({"eventId":"e1","taskId":null})", handle), "ok: null");
  // One store-changed event is expected here, although the delete named no task.
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"store-changed", "{}"}}));
  EXPECT_EQ(testing::call_text("gcal_disconnect", "{}", handle), "ok: null");
  EXPECT_EQ(testing::call_text("gcal_status", "{}", handle), R"(ok: {"configured":true,"connected":false})");
}

}  // namespace gcal_bodies_test
}  // namespace vantu::ipc

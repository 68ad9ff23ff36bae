/*
 * Checks how calendar events are built, read and sent. The plain tests give literal input to the
 * span, agenda and day-window functions. The GcalCalendar tests script an answer for one endpoint
 * of a fake Calendar API, make the call, then compare its result and the recorded requests. Those
 * requests pile up over a test, so later counts include earlier calls.
 */
#include "app/integrations/gcal_calendar.h"

#include <gtest/gtest.h>

#include <date/tz.h>

#include "app/integrations/gcal.h"
#include "app/integrations/gcal_test_fixture.h"
#include "core/store/links.h"

namespace vantu::gcal {
namespace gcal_calendar_test {

using gcal_test_support::GcalApp;
using Endpoint = vantu::testing::FakeGcal::Endpoint;

json::Node node_of(std::string_view text) {
  auto node = json::parse_node(text);
  EXPECT_TRUE(node) << text;
  return node ? std::move(*node) : json::Node();
}

TEST(GcalEventSpan, BodyAndBounds) {
  // 23:30 plus 90 minutes is 01:00 on the next day, so the end carries its own date.
  auto body = event_span("Dentist", "2025-03-04", "23:30", 90, "Europe/Lisbon");
  ASSERT_TRUE(body);
  EXPECT_EQ(json::dump(*body),
            R"({"summary":"Dentist","start":{"dateTime":"2025-03-04T23:30:00","timeZone":"Europe/Lisbon"},)"
            R"("end":{"dateTime":"2025-03-05T01:00:00","timeZone":"Europe/Lisbon"}})");

  struct Case {
    std::int64_t length;
    std::string end;
  };
  // The ends show the length held between 5 and 1440 minutes: -3 and 0 become 5, 6 stays, 1441
  // becomes 1440. INT64_MAX has to be cut before it is added to the start, or the sum would
  // overflow.
  for (const auto& [length, end] : std::vector<Case>{{-3, "2025-03-04T09:05:00"},
                                                     {0, "2025-03-04T09:05:00"},
                                                     {6, "2025-03-04T09:06:00"},
                                                     {1441, "2025-03-05T09:00:00"},
                                                     {INT64_MAX, "2025-03-05T09:00:00"}}) {
    auto span = event_span("", "2025-03-04", "09:00", length, "UTC");
    ASSERT_TRUE(span);
    EXPECT_EQ((*span)["end"]["dateTime"], end) << length;
    EXPECT_EQ((*span)["summary"], "");
  }
  EXPECT_EQ((*event_span("x", "2025-03-04", "00:00", 1440, "UTC"))["end"]["dateTime"], "2025-03-05T00:00:00");
  EXPECT_EQ((*event_span("x", "2024-02-28", "23:00", 120, "UTC"))["end"]["dateTime"], "2024-02-29T01:00:00");

  for (std::string_view time : {"9:30 am", "24:00", "", "12:60", "12", "ab:cd", "12:3x"}) {
    auto bad = event_span("x", "2025-03-04", time, 30, "UTC");
    ASSERT_FALSE(bad) << time;
    EXPECT_TRUE(bad.error().starts_with("event time '" + std::string(time) + "': ")) << bad.error();
  }
  // 2025-02-30 is well formed but no day of the calendar; it is refused, not rolled over into
  // March.
  for (std::string_view day : {"04/03/2025", "2025-02-30", "2025-3-04", ""}) {
    auto bad = event_span("x", day, "09:00", 30, "UTC");
    ASSERT_FALSE(bad) << day;
    EXPECT_TRUE(bad.error().starts_with("event date '" + std::string(day) + "': ")) << bad.error();
  }
  EXPECT_TRUE(event_span("x", "9999-12-31", "23:00", 30, "UTC"));
  // The end would fall in the year 10000, beyond a four-digit date. Date and time are each valid,
  // so the error names the span.
  auto past = event_span("x", "9999-12-31", "23:30", 90, "UTC");
  ASSERT_FALSE(past);
  EXPECT_TRUE(past.error().starts_with("event span: ")) << past.error();
}

TEST(GcalAgenda, RecordsAndLinesOfAnAnswer) {
  // One answer feeds both readers, and they drop different items. A record needs a string id, so
  // "No id" and the item with id 7 give none. A line needs no id but a date or dateTime, so "No
  // id" has a line and e5 has not.
  auto answer = node_of(R"({"items":[
    {"id":"e1","summary":"Dentist","start":{"dateTime":"2025-03-04T09:30:00+01:00"},"end":{"dateTime":"2025-03-04T10:15:00+01:00"}},
    {"id":"e2","summary":"Holiday","start":{"date":"2025-03-04"},"end":{"date":"2025-03-05"}},
    {"id":"e3","start":{"dateTime":"2025-03-04T23:00:00Z"},"end":{"dateTime":"2025-03-05T01:00:00Z"}},
    {"summary":"No id","start":{"dateTime":"2025-03-04T12:00:00Z"},"end":{"dateTime":"2025-03-04T13:00:00Z"}},
    {"id":"e5","summary":"","start":{}},
    {"id":"e6","summary":"Short","start":{"dateTime":"2025-03-04T9"},"end":{"dateTime":"2025-03-04T11:00:00Z"}},
    {"id":"e7","summary":"Split","start":{"dateTime":"2025-03-04\u00e9:00:00"},"end":{"dateTime":"2025-03-04T11:0\u00e9"}},
    {"id":7,"summary":"Numeric id"},
    "not an object"
  ]})");
  std::vector<std::string> records;
  for (const auto& event : agenda_events(answer)) records.push_back(json::dump(to_json(event)));
  // Times are taken as written, so 09:30+01:00 stays 09:30. A missing summary becomes
  // "(untitled)", an empty one stays empty.
  EXPECT_EQ(records, (std::vector<std::string>{R"({"id":"e1","title":"Dentist","start":"09:30"})",
                                               R"({"id":"e2","title":"Holiday","start":null})",
                                               R"j({"id":"e3","title":"(untitled)","start":"23:00"})j",
                                               R"({"id":"e5","title":"","start":null})",
                                               R"({"id":"e6","title":"Short","start":null})",
                                               R"({"id":"e7","title":"Split","start":null})"}));
  // HH:MM stands in bytes 11 to 15. In e6 the text ends too early, and in e7 the two-byte é lies
  // across an edge of that range, so cutting there would split a character. The unreadable times
  // become question marks.
  EXPECT_EQ(agenda_lines(answer), (std::vector<std::string>{"09:30-10:15 Dentist", "All day: Holiday",
                                                            "23:00-01:00 (untitled)", "12:00-13:00 No id",
                                                            "?-11:00 Short", "?-? Split"}));
  for (std::string_view empty : {R"({})", R"({"items":{}})", R"([])", R"("items")"}) {
    EXPECT_TRUE(agenda_lines(node_of(empty)).empty()) << empty;
    EXPECT_TRUE(agenda_events(node_of(empty)).empty()) << empty;
  }
}

TEST(GcalAgenda, DayWindowAcrossClockChanges) {
  struct Case {
    std::string zone, day, start, end;
  };
  for (const auto& c : std::vector<Case>{
           {"Europe/Lisbon", "2025-03-30", "2025-03-30T00:00:00Z", "2025-03-30T23:00:00Z"},  // 23 hours
           {"Europe/Lisbon", "2025-10-26", "2025-10-25T23:00:00Z", "2025-10-27T00:00:00Z"},  // 25 hours
           {"America/Santiago", "2024-09-08", "2024-09-08T04:00:00Z", "2024-09-09T03:00:00Z"},  // midnight skipped
           {"America/Havana", "2024-11-03", "2024-11-03T04:00:00Z", "2024-11-04T05:00:00Z"},    // midnight twice
       }) {
    // The window runs from the first instant of the day to that of the next, so adding 24 hours to
    // the start would be wrong on these dates. Santiago jumps from 24:00 to 01:00, so its day
    // starts at 01:00-03:00, or 04:00Z. Havana has 00:00 at -04:00 and again at -05:00; the
    // earlier one, 04:00Z, counts.
    auto window = day_window(*parse_date(c.day), date::locate_zone(c.zone));
    ASSERT_TRUE(window) << c.zone;
    EXPECT_EQ(date::format("%Y-%m-%dT%H:%M:%SZ", window->start), c.start) << c.zone << " " << c.day;
    EXPECT_EQ(date::format("%Y-%m-%dT%H:%M:%SZ", window->end), c.end) << c.zone << " " << c.day;
  }
  // The day after 9999-12-31 is out of range, so there is no window. The null zone shows that this
  // is settled before a zone is used.
  EXPECT_FALSE(day_window(*parse_date("9999-12-31"), nullptr));
  EXPECT_EQ(resolve_zone(std::string("Mars/Olympus")).error(), "timezone 'Mars/Olympus': not in the time-zone database");
}

// Starts each test with a stored refresh token and a token endpoint that answers "tok", so
// calendar calls get as far as their own request.
class GcalCalendar : public GcalApp {
 protected:
  GcalCalendar() {
    connect_stored();
    gcal.set_default(Endpoint::Token, {200, R"({"access_token":"tok","expires_in":3599})"});
  }
  // Project, task and link are added in the order in which they refer to each other. The event id
  // has a blank, a slash and a non-ASCII letter to test its escaping in a path.
  void link_task() {
    auto& store = *state().store.lock();
    ASSERT_TRUE(store::execute(store, "INSERT INTO projects (id, name, order_key) VALUES ('P', 'Home', 'a0')"));
    ASSERT_TRUE(store::execute(store, "INSERT INTO tasks (id, project_id, title, status, created_at) VALUES ('T', 'P', 'x', 'open', '2025-03-01 10:00:00')"));
    ASSERT_TRUE(store::upsert_calendar_event(store, {"T", "a b/é", std::nullopt, "x", "2025-03-04", "09:00"}));
  }
  bool linked() {
    auto link = store::get_task_calendar_event(*state().store.lock(), "T");
    return link && link->has_value();
  }
};

TEST_F(GcalCalendar, InsertAndUpdateReadTheirAnswers) {
  const auto body = *event_span("Dentist", "2025-03-04", "09:30", 45, "Europe/Lisbon");
  auto created = insert_event(*state().http, "tok", body);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->id, "ev1");
  EXPECT_EQ(created->html_link, "https://calendar.example/event?eid=ev1");
  auto sent = gcal.requests(Endpoint::Insert);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].authorization, "Bearer tok");
  EXPECT_EQ(sent[0].content_type, "application/json");
  EXPECT_EQ(sent[0].body, json::dump(body));

  // Status 200 is not enough: without a non-empty string id nothing could refer to the new event,
  // so the insert counts as failed.
  for (std::string_view answer : {R"({"htmlLink":"x"})", R"({"id":""})", R"({"id":5})"}) {
    gcal.script(Endpoint::Insert, {200, std::string(answer)});
    EXPECT_EQ(insert_event(*state().http, "tok", body).error(), kNoEventId) << answer;
  }
  gcal.script(Endpoint::Insert, {200, R"({"id":"e9"})"});
  EXPECT_EQ(insert_event(*state().http, "tok", body)->html_link, "");
  gcal.script(Endpoint::Insert, {403, R"({"error": {"code": 403}})"});
  EXPECT_EQ(insert_event(*state().http, "tok", body).error(), R"(calendar insert http 403 Forbidden: {"error":{"code":403}})");
  // HTML does not parse as JSON, and that is reported in place of the status 500.
  gcal.script(Endpoint::Insert, {500, "<html>oops</html>", "text/html"});
  EXPECT_TRUE(insert_event(*state().http, "tok", body).error().starts_with("calendar insert body: "));

  // The result says whether the event is gone: false after a change, true for 410 and 404. Another
  // refusal, such as the 409 below, is an error with the answer's trimmed text.
  EXPECT_EQ(update_event(*state().http, "tok", "a b", body), false);
  EXPECT_EQ(gcal.requests(Endpoint::Update).back().target, "/calendar/v3/calendars/primary/events/a%20b");
  gcal.script(Endpoint::Update, {410, R"({"error":"gone"})"});
  EXPECT_EQ(update_event(*state().http, "tok", "e1", body), true);
  gcal.script(Endpoint::Update, {404, ""});
  EXPECT_EQ(update_event(*state().http, "tok", "e1", body), true);
  gcal.script(Endpoint::Update, {409, "  conflict  ", "text/plain"});
  EXPECT_EQ(update_event(*state().http, "tok", "e1", body).error(), "calendar update http 409 Conflict: conflict");
}

TEST_F(GcalCalendar, DeleteRemovesTheLinkOnlyAfterTheCalendarConfirmed) {
  link_task();
  // The 200 characters are cut to 150 and the full count is added. The link must outlive this
  // failure, or the event would stay in the calendar with no task pointing to it.
  gcal.script(Endpoint::Delete, {500, std::string(200, 'e'), "text/plain"});
  auto failed = delete_calendar_event(app.app, "a b/é", std::string("T"));
  EXPECT_EQ(failed.error(), "calendar delete http 500 Internal Server Error: " + std::string(150, 'e') +
                                "... [200 characters total]");
  EXPECT_TRUE(linked());
  EXPECT_TRUE(events().empty());

  // A 404 means the event is already gone, so it counts as deleted and the link goes too.
  gcal.script(Endpoint::Delete, {404, R"({"error":"not found"})"});
  ASSERT_TRUE(delete_calendar_event(app.app, "a b/é", std::string("T")));
  EXPECT_FALSE(linked());
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"store-changed", "{}"}}));
  auto sent = gcal.requests(Endpoint::Delete);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].target, "/calendar/v3/calendars/primary/events/a%20b%2F%C3%A9");
  EXPECT_EQ(sent[1].authorization, "Bearer tok");

  // Without a task id there is no link to remove, yet the pages are told of a change again.
  ASSERT_TRUE(delete_calendar_event(app.app, "e2", std::nullopt));
  EXPECT_EQ(events().size(), 2u);

  ASSERT_TRUE(disconnect(state()));
  EXPECT_EQ(delete_calendar_event(app.app, "e2", std::nullopt).error(), kNotConnected);
  // The three are the 500, the 404 and the one for e2. The call after disconnect sends nothing,
  // although an access token had been fetched before.
  EXPECT_EQ(gcal.requests(Endpoint::Delete).size(), 3u);
}

TEST_F(GcalCalendar, EventsOfADayInTheUsersZone) {
  gcal.script(Endpoint::List, {200, R"({"items":[{"id":"e1","summary":"Dentist",)"
                                    R"("start":{"dateTime":"2025-03-04T09:30:00+01:00"},)"
                                    R"("end":{"dateTime":"2025-03-04T10:15:00+01:00"}}]})"});
  // The scripted event is dated 2025-03-04 but comes back for 2025-03-30: the query alone chooses
  // the day, and the answer is not filtered again.
  auto day = events_on(state(), "2025-03-30");
  ASSERT_TRUE(day) << day.error();
  ASSERT_EQ(day->size(), 1u);
  EXPECT_EQ(json::dump(to_json((*day)[0])), R"({"id":"e1","title":"Dentist","start":"09:30"})");
  auto sent = gcal.requests(Endpoint::List);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target,
            "/calendar/v3/calendars/primary/events?singleEvents=true&orderBy=startTime"
            "&timeMin=2025-03-30T00%3A00%3A00Z&timeMax=2025-03-30T23%3A00%3A00Z");
  EXPECT_EQ(sent[0].authorization, "Bearer tok");

  gcal.script(Endpoint::List, {401, R"({"error":{"code":401,"message":"Invalid Credentials"}})"});
  // Unlike an insert, the listing leaves the answer's text out of its status error.
  EXPECT_EQ(events_on(state(), "2025-03-30").error(), "calendar list http 401 Unauthorized");
  gcal.script(Endpoint::List, {401, "<html>no</html>", "text/html"});
  EXPECT_TRUE(events_on(state(), "2025-03-30").error().starts_with("calendar list body: "));
  gcal.script(Endpoint::List, {200, R"({"kind":"calendar#events"})"});
  EXPECT_TRUE(events_on(state(), "2025-03-30")->empty());
  EXPECT_TRUE(events_on(state(), "30/03/2025").error().starts_with("date '30/03/2025': "));

  state().settings.with([](settings::Settings& s) { s.timezone = "Mars/Olympus"; });
  EXPECT_EQ(events_on(state(), "2025-03-30").error(), "timezone 'Mars/Olympus': not in the time-zone database");
  // The four are the 200, the two 401s and the answer without items. The malformed date and the
  // unknown zone fail before a list request is sent.
  EXPECT_EQ(gcal.requests(Endpoint::List).size(), 4u);
}

}  // namespace gcal_calendar_test
}  // namespace vantu::gcal

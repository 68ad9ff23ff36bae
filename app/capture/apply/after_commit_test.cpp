/*
 * Runs the calendar, reminder, agenda and Slack follow-ups against a store and fake servers with
 * scripted answers. A test builds actions, usually puts them through `apply` so that they carry
 * the records a commit leaves, and then calls one step with a fresh `Applied`. The outcome is read
 * in up to four places: the notes, the marks on the actions, the stored link and the requests the
 * fakes kept. What a test does before it connects the service shows the unconnected behaviour.
 */
#include "app/capture/apply/after_commit.h"

#include <gtest/gtest.h>

#include "app/capture/apply/calendar_step.h"
#include "app/capture/apply/slack_step.h"
#include "app/integrations/gcal_test_fixture.h"
#include "app/integrations/slack_test_fixture.h"
#include "core/actions/apply.h"
#include "core/store/links.h"

namespace vantu::pipeline {
namespace after_commit_test {

using Endpoint = vantu::testing::FakeGcal::Endpoint;
using Event = store::Action::CreateCalendarEvent;

// Applies the actions to the store as a commit would, records included.
void apply(lib::AppState& state, std::vector<store::Action>& actions) {
  // Held to the end of this helper only, so the step called next can take the store lock itself.
  auto db = state.store.lock();
  // The result is dropped after the check: tests give the step an empty `Applied`, so the notes
  // they compare are the step's own.
  auto applied = store::apply_actions(*db, actions, store::TaskOrigin::Voice);
  ASSERT_TRUE(applied) << store::sqlite_error_message(applied.error());
}

// Without a generation the check rests on the account alone, as for a re-run; a test that needs a
// live or stale capture sets the generation on the result.
FollowUpCheck signed_out() { return {auth_coordinator::take_stamp(process_auth()), std::nullopt}; }

// The first action must be a CreateTask, as `dentist` builds it; the text is empty when no id was
// recorded.
std::string created_id(const std::vector<store::Action>& actions) {
  return actions[0].get_if<store::Action::CreateTask>()->created_id.value_or("");
}

class Calendar : public gcal_test_support::GcalApp {
 protected:
  // The task comes first because the event refers to it by title: index 0 is the task, index 1 the
  // event, and the tests rely on both positions.
  std::vector<store::Action> dentist(Event event) {
    store::Action::CreateTask task;
    task.project = "Home";
    task.title = "Dentist";
    task.due_date = "2026-05-01";
    std::vector<store::Action> actions{store::Action(std::move(task)), store::Action(std::move(event))};
    apply(state(), actions);
    return actions;
  }
  // The task title differs from "Dentist" in case and outer spaces, so finding the task also shows
  // that both are ignored.
  static Event event(std::optional<std::int64_t> minutes = std::nullopt) {
    return Event{.task_title = " dentist ", .title = "Dentist", .date = "2026-05-01", .start_time = "15:00",
                 .duration_minutes = minutes};
  }
  // Takes the store lock for each call, so a test calls it before it locks the store for itself.
  std::optional<store::CalendarEventLink> link(const std::string& task_id) {
    auto db = state().store.lock();
    return store::get_task_calendar_event(*db, task_id).value();
  }
  // A request that was never sent makes at() throw, which fails the test instead of reading past
  // the end.
  json::Value sent(Endpoint endpoint, std::size_t i) {
    return json::Value::parse(gcal.requests(endpoint).at(i).body);
  }
};

TEST_F(Calendar, BooksLinksAndThenMovesTheTasksEvent) {
  connect_stored();
  auto actions = dentist(event());
  store::Applied applied;
  EXPECT_TRUE(calendar_step(app.app, actions, applied, signed_out(), std::nullopt));
  // No length was asked for, so the event gets 30 minutes: 15:00 to 15:30, in the note and in the
  // request alike.
  EXPECT_EQ(applied.calendar_notes, std::vector<std::string>{"Blocked 2026-05-01 15:00 (30m): Dentist"});
  EXPECT_EQ(actions[1].get_if<Event>()->created, true);
  auto body = sent(Endpoint::Insert, 0);
  // The start travels as wall time next to the zone's name, with no offset in the time itself.
  EXPECT_EQ(body["start"], json::Value({{"dateTime", "2026-05-01T15:00:00"}, {"timeZone", "Europe/Lisbon"}}));
  EXPECT_EQ(body["end"]["dateTime"], "2026-05-01T15:30:00");
  const std::string task = created_id(actions);
  // Stops the test here when there is no link, since the next line dereferences it.
  ASSERT_TRUE(link(task));
  EXPECT_EQ(link(task)->event_id, "ev1");

  // A second event for the task moves the linked one.
  std::vector<store::Action> again{store::Action(Event{.task_id = task, .title = "Dentist", .date = "2026-05-01",
                                                       .start_time = "16:00"})};
  store::Applied moved;
  calendar_step(app.app, again, moved, signed_out(), std::nullopt);
  // This action names the task by id instead of by title, and the link found through it turns the
  // booking into a move.
  EXPECT_EQ(moved.calendar_notes, std::vector<std::string>{"Moved Dentist to 2026-05-01 16:00"});
  ASSERT_EQ(gcal.requests(Endpoint::Update).size(), 1u);
  EXPECT_TRUE(gcal.requests(Endpoint::Update)[0].target.ends_with("/events/ev1"));
  // The link follows the move, so the stored start time is the calendar's new one.
  EXPECT_EQ(link(task)->start_time, "16:00");

  // An event deleted in the calendar is booked anew, still noted as moved.
  gcal.script(Endpoint::Update, {404, R"({"error":"gone"})"});
  gcal.script(Endpoint::Insert, {200, R"({"id":"ev2","htmlLink":""})"});
  store::Applied gone;
  // The same list runs once more: an action the step has already handled is not skipped.
  calendar_step(app.app, again, gone, signed_out(), std::nullopt);
  EXPECT_EQ(gone.calendar_notes, std::vector<std::string>{"Moved Dentist to 2026-05-01 16:00"});
  // The link now names the new event, so a later move no longer goes to the deleted one.
  EXPECT_EQ(link(task)->event_id, "ev2");
  EXPECT_EQ(link(task)->html_link, std::nullopt);
}

TEST_F(Calendar, NotesTheLengthAskedForAndWhatStoppedTheBooking) {
  connect_stored();
  auto actions = dentist(event(2));
  store::Applied applied;
  calendar_step(app.app, actions, applied, signed_out(), std::nullopt);
  // Two minutes were asked for and the note says so, but the event sent lasts five, from 15:00 to
  // 15:05.
  EXPECT_EQ(applied.calendar_notes, std::vector<std::string>{"Blocked 2026-05-01 15:00 (2m): Dentist"});
  EXPECT_EQ(sent(Endpoint::Insert, 0)["end"]["dateTime"], "2026-05-01T15:05:00");

  // A task id that is not stored: booked, but the link cannot be kept.
  std::vector<store::Action> orphan{store::Action(Event{.task_id = "nope", .title = "Call", .date = "2026-05-02",
                                                        .start_time = "09:00"})};
  store::Applied unlinked;
  calendar_step(app.app, orphan, unlinked, signed_out(), std::nullopt);
  EXPECT_EQ(unlinked.calendar_notes,
            std::vector<std::string>{
                "Call is on the calendar, but I could not record it - syncing again may add a second one"});
  // The mark tells of the booking, not of the link: the event exists, so it is true even though
  // the link was lost.
  EXPECT_EQ(orphan[0].get_if<Event>()->created, true);
}

TEST_F(Calendar, NotConnectedOrSupersededBooksNothing) {
  auto actions = dentist(event());
  store::Applied applied;
  // The result says that the actions held a calendar event, not that one was booked; the empty
  // list at the end gives false.
  EXPECT_TRUE(calendar_step(app.app, actions, applied, signed_out(), std::nullopt));
  EXPECT_EQ(applied.calendar_notes, std::vector<std::string>{"\nCalendar: Google Calendar is not connected"});
  // False means tried and not booked. An event the step never reached keeps no value, as the
  // superseded case below shows.
  EXPECT_EQ(actions[1].get_if<Event>()->created, false);

  connect_stored();
  auto later = dentist(event());
  store::Applied none;
  FollowUpCheck stale = signed_out();
  // One more than the current generation, so the test made before the first event already fails,
  // although the calendar is connected by now.
  stale.generation = state().capture_generation.load() + 1;
  EXPECT_TRUE(calendar_step(app.app, later, none, stale, std::nullopt));
  EXPECT_TRUE(none.calendar_notes.empty());
  EXPECT_EQ(later[1].get_if<Event>()->created, std::nullopt);
  EXPECT_TRUE(gcal.requests(Endpoint::Insert).empty());

  std::vector<store::Action> no_events;
  EXPECT_FALSE(calendar_step(app.app, no_events, none, signed_out(), std::nullopt));
}

TEST_F(Calendar, ARerunAdoptsTheEventItsUndoneRunLeftBehind) {
  connect_stored();
  {
    // The inner block gives the store lock back before `dentist`, which takes it again to apply
    // its actions.
    auto db = state().store.lock();
    ASSERT_TRUE(store::execute(*db,
                               "INSERT INTO abandoned_calendar_events (capture_id, event_id, title, date, start_time) "
                               "VALUES ('c1', 'old', 'Dentist', '2026-05-01', '14:00')"));
  }
  auto actions = dentist(event());
  store::Applied applied;
  // The capture id is what lets the step look for events left by that capture's undone run. The
  // row matches by capture, title and date; its start, 14:00, differs from the 15:00 asked for, so
  // the event is moved.
  calendar_step(app.app, actions, applied, signed_out(), "c1");
  EXPECT_EQ(applied.calendar_notes, std::vector<std::string>{"Moved Dentist to 2026-05-01 15:00"});
  EXPECT_TRUE(gcal.requests(Endpoint::Insert).empty());
  EXPECT_EQ(link(created_id(actions))->event_id, "old");
  auto db = state().store.lock();
  // Adopting the event uses up its row, so a further re-run cannot take the same event again.
  EXPECT_FALSE(store::find_abandoned_calendar_event(*db, "c1", "Dentist", "2026-05-01").value());
}

TEST_F(Calendar, TodaysAgendaOnlyFromAConnectedCalendarThatAnswered) {
  // No value means the agenda is unknown, and without a connection nothing is even asked. A
  // connected calendar with no events gives an empty list instead.
  EXPECT_EQ(calendar_agenda(state()), std::nullopt);
  EXPECT_TRUE(gcal.requests().empty());

  connect_stored();
  EXPECT_EQ(calendar_agenda(state()), std::vector<std::string>{});
  gcal.script(Endpoint::List, {200, R"({"items":[)"
                                    R"({"summary":"Standup","start":{"dateTime":"2026-05-01T09:30:00+01:00"},)"
                                    R"("end":{"dateTime":"2026-05-01T10:00:00+01:00"}},)"
                                    R"({"start":{"date":"2026-05-01"}},)"
                                    R"({"summary":"Odd","start":{"dateTime":"2026-05-01T09:30:00Z"},)"
                                    R"("end":{"date":"2026-05-02"}}]})"});
  EXPECT_EQ(calendar_agenda(state()), (std::vector<std::string>{"09:30-10:00 Standup", "All day: (untitled)"}));
  auto target = gcal.requests(Endpoint::List).back().target;
  // Only the fixed head of the query is compared; the value of timeMin is left open.
  EXPECT_NE(target.find("?singleEvents=true&orderBy=startTime&timeMin="), std::string::npos) << target;

  gcal.script(Endpoint::List, {401, R"({"error":"unauthorized"})"});
  // A refused request is again no value, so it cannot be mistaken for a day without events.
  EXPECT_EQ(calendar_agenda(state()), std::nullopt);

  // A zone the database does not know skips the agenda instead of guessing.
  const auto lists = gcal.requests(Endpoint::List).size();
  state().settings.with([](settings::Settings& s) { s.timezone = "Nowhere/Else"; });
  EXPECT_EQ(calendar_agenda(state()), std::nullopt);
  // The count has not moved, so the zone is looked up before any request goes out.
  EXPECT_EQ(gcal.requests(Endpoint::List).size(), lists);
}

TEST(CalendarReminders, PatchByReminderCode) {
  struct Case {
    std::string code;
    std::string patch;
  };
  // Codes become minutes before the start: "at" is 0 and "1d" is 24 × 60 = 1440. "20000m" gets the
  // same patch as "off", which hands the event back to the calendar's default reminders.
  for (const auto& [code, patch] : std::vector<Case>{
           {"at", R"({"reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":0}]}})"},
           {"5m", R"({"reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":5}]}})"},
           {"45m", R"({"reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":45}]}})"},
           {"1d", R"({"reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":1440}]}})"},
           {"off", R"({"reminders":{"useDefault":true}})"},
           {"20000m", R"({"reminders":{"useDefault":true}})"},
       }) {
    // Compared as text, so the order of the members counts as well: useDefault stands before
    // overrides.
    EXPECT_EQ(json::dump(calendar_event_reminders(code)), patch) << code;
  }
}

TEST_F(Calendar, AppliedRemindersReachTheTasksEvents) {
  {
    // Project, task and link go in one after the other, since each row names the one before. The
    // block then frees the store lock for `apply`.
    auto db = state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO projects (id, name) VALUES ('p1', 'Home')"));
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title, due_date, due_time) "
                                    "VALUES ('t1', 'p1', 'Dentist', '2026-05-01', '10:00')"));
    ASSERT_TRUE(store::upsert_calendar_event(*db, {"t1", "ev7", std::nullopt, "Dentist", "2026-05-01", "10:00"}));
  }
  auto reminder = [](std::string offset) {
    return store::Action(store::Action::SetReminder{.task_id = "t1", .offset = std::move(offset)});
  };
  // Both reminders are for the same task, so its one event is patched twice, in the order of the
  // actions.
  std::vector<store::Action> actions{reminder("09:52"), reminder("off")};
  apply(state(), actions);

  store::Applied quiet;
  calendar_reminder_step(app.app, actions, quiet, signed_out());
  // Unlike a booking, a reminder that finds no connected calendar leaves no note.
  EXPECT_TRUE(quiet.calendar_notes.empty());
  EXPECT_TRUE(gcal.requests().empty());

  connect_stored();
  store::Applied applied;
  calendar_reminder_step(app.app, actions, applied, signed_out());
  auto patches = gcal.requests(Endpoint::Update);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_TRUE(patches[0].target.ends_with("/events/ev7"));
  // 09:52 is 8 minutes before the due time of 10:00, and it reaches the event as the 5-minute
  // reminder.
  EXPECT_EQ(patches[0].body, R"({"reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":5}]}})");
  EXPECT_EQ(patches[1].body, R"({"reminders":{"useDefault":true}})");
  EXPECT_TRUE(applied.calendar_notes.empty());

  // A reminder that was not applied changes no event.
  std::vector<store::Action> unapplied{reminder("15m")};
  calendar_reminder_step(app.app, unapplied, applied, signed_out());
  EXPECT_EQ(gcal.requests(Endpoint::Update).size(), 2u);
}

TEST(SlackText, ChannelsAndEscaping) {
  const std::vector<slack::Channel> channels{{"C1", "general"}, {"C2", "Random"}};
  // Leading # signs, outer spaces and case do not matter in the lookup, and the channel found
  // keeps its own spelling.
  EXPECT_EQ(find_slack_channel(channels, "##General ")->id, "C1");
  EXPECT_EQ(find_slack_channel(channels, "random")->name, "Random");
  EXPECT_FALSE(find_slack_channel(channels, "##nowhere"));
  // Nothing is left of the name once the sign is gone, and that matches no channel.
  EXPECT_FALSE(find_slack_channel(channels, "#"));
  // The & that escaping itself brings in is not escaped again, or "<" would end as "&amp;lt;". An
  // "&amp;" already in the text counts as plain text and gains a second "amp;".
  EXPECT_EQ(escape_slack_text("a < b & c > d &amp;"), "a &lt; b &amp; c &gt; d &amp;amp;");
}

class Slack : public slack_test_support::SlackApp {
 protected:
  void SetUp() override {
    // Set as the default answer, so a test scripts only the replies that differ from it.
    slack.set_default(Method::ConversationsList,
                      {200, R"({"ok":true,"channels":[{"id":"C1","name":"general"},{"id":"C2","name":"ops"}]})"});
  }
  static store::Action post(std::string channel, std::string text) {
    return store::Action(store::Action::PostToSlack{std::move(channel), std::move(text)});
  }
  // True is posted, false is tried without success, and no value is never reached. The action must
  // be a PostToSlack.
  static std::optional<bool> posted(const store::Action& a) { return a.get_if<store::Action::PostToSlack>()->posted; }
};

TEST_F(Slack, PostsEscapedTextListingTheChannelsOnce) {
  ASSERT_TRUE(net::keychain_set(net::slack_bot_entry(), "xoxb-1"));
  std::vector<store::Action> actions{post("##General ", "a < b & c > d"), post("ops", "hi"), post("#Nope", "x")};
  store::Applied applied;
  EXPECT_TRUE(slack_step(app.app, actions, applied, signed_out()));
  // A successful post is noted under the channel's own name, an unknown channel under the text the
  // action gave.
  EXPECT_EQ(applied.slack_notes,
            (std::vector<std::string>{"Posted to #general", "Posted to #ops", "Slack: no channel named '#Nope'"}));
  // Three posts share one listing, which the unknown channel does not cause to be fetched again.
  EXPECT_EQ(slack.requests(Method::ConversationsList).size(), 1u);
  auto posts = slack.requests(Method::PostMessage);
  ASSERT_EQ(posts.size(), 2u);
  // Parsed before comparing, so the order of the members in the request does not matter.
  EXPECT_EQ(json::Value::parse(posts[0].body), json::Value({{"channel", "C1"}, {"text", "a &lt; b &amp; c &gt; d"}}));
  EXPECT_EQ(posted(actions[0]), true);
  EXPECT_EQ(posted(actions[2]), false);

  // A failed post is noted; the next capture within 300 s lists no more.
  slack.script(Method::PostMessage, {200, R"({"ok":false,"error":"not_in_channel"})"});
  std::vector<store::Action> more{post("ops", "again")};
  store::Applied failed;
  slack_step(app.app, more, failed, signed_out());
  // Slack answers 200 even for a refusal and puts the reason in the body; the note shows the
  // program's own text for that code.
  EXPECT_EQ(failed.slack_notes, std::vector<std::string>{"Slack failed: " + std::string(slack::kNotInChannel)});
  EXPECT_EQ(slack.requests(Method::ConversationsList).size(), 1u);
}

TEST_F(Slack, WithoutATokenOrOnceCancelledNothingIsPosted) {
  std::vector<store::Action> actions{post("general", "a"), post("ops", "b")};
  store::Applied applied;
  EXPECT_TRUE(slack_step(app.app, actions, applied, signed_out()));
  // Each post gets its own note, and the missing token is noticed before any request is made.
  EXPECT_EQ(applied.slack_notes, (std::vector<std::string>{"Slack: not connected", "Slack: not connected"}));
  EXPECT_TRUE(slack.requests().empty());

  // Cancelled while the first post's channels are listed: the rest untouched.
  ASSERT_TRUE(net::keychain_set(net::slack_bot_entry(), "xoxb-1"));
  state().settings.with([](settings::Settings& s) { s.ai_consent_at = "2026-01-01T00:00:00Z"; });
  FollowUpCheck live = signed_out();
  live.generation = state().capture_generation.load();
  // The step's clock argument serves as a hook: when the step reads the time for the channel list,
  // the generation moves on, as if the user had cancelled just then.
  auto cancel_on_listing = [this] {
    ++state().capture_generation;
    return std::chrono::steady_clock::now();
  };
  std::vector<store::Action> three{post("general", "1"), post("general", "2"), post("general", "3")};
  store::Applied cancelled;
  EXPECT_TRUE(slack_step(app.app, three, cancelled, live, cancel_on_listing));
  // The first post had passed its check before the listing, so it still goes out. The second one's
  // check sees the new generation and ends the step, which leaves the last two without a mark.
  EXPECT_EQ(cancelled.slack_notes, std::vector<std::string>{"Posted to #general"});
  EXPECT_EQ(posted(three[1]), std::nullopt);
  EXPECT_EQ(posted(three[2]), std::nullopt);
}

}  // namespace after_commit_test
}  // namespace vantu::pipeline

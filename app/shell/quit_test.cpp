/*
 * Drives the quit handler against a fake desktop to check which exit requests pass and which are
 * held back with a question. The tests fill the state's slots and flags, send a run event, then
 * read the recorded dialogs and exit codes. A confirmed quit takes two requests: the first is
 * prevented even when the answer is yes, and the answer asks for an exit that must come back as a
 * second event.
 */
#include "app/shell/quit.h"

#include <gtest/gtest.h>

#include "app/shell/test_app.h"
#include "app/shell/windows_events.h"

namespace vantu::lib {
namespace quit_test {

using test_support::TestApp;

// The quit check only asks whether a slot holds something; these stand in
// for a recorder and a waiting capture without making either.
template <class T>
std::shared_ptr<T> occupied() {
  // The result owns a throwaway int but points at this token, so it tests non-null and its release
  // never runs T's destructor. It must not be dereferenced, as no T lives there.
  static int token = 0;
  return std::shared_ptr<T>(std::make_shared<int>(0), reinterpret_cast<T*>(&token));
}

struct Quitting {
  TestApp t;
  std::vector<int> exits;
  Quitting() {
    // Exit codes are only recorded, never turned into a run event, so a test sends the follow-up
    // request itself through exit_passes. The lambda holds this, so the fixture has to stay where
    // it was built.
    t.state().exit_requester.set([this](int code) { exits.push_back(code); });
  }
  // An exit request as the shell hands it over; true when it went through.
  bool exit_passes() {
    shell::RunEvent event{shell::RunEventKind::ExitRequested, 0};
    on_run_event(t.app, event);
    return !event.exit_prevented;
  }
  std::vector<platform::MessageDialog> dialogs() const { return t.desktop.dialogs->messages(); }
};

TEST(Quit, NothingUnderWayQuitsFromTheTrayWithoutADialog) {
  Quitting q;
  q.t.state().settings.with([](settings::Settings& s) { s.theme = "dark"; });
  on_tray_menu_event(q.t.app, "quit");
  EXPECT_EQ(q.exits, std::vector<int>{0});
  EXPECT_TRUE(std::filesystem::exists(q.t.dir.path() / "settings.json"));
  EXPECT_TRUE(q.exit_passes());
  EXPECT_TRUE(q.dialogs().empty());
}

TEST(Quit, TheFirstReasonInOrderIsAsked) {
  struct Case {
    bool recording, waiting, busy;
    const char* reason;
  };
  // Busy is set in every row and the higher reasons drop out one by one: in the third, waiting and
  // busy both hold, and waiting is the one named.
  const Case cases[] = {
      {true, true, true, "Vantu is still recording. Quitting now throws that recording away."},
      {true, false, true, "Vantu is still recording. Quitting now throws that recording away."},
      {false, true, true, "Vantu is waiting on your answer to a question. Quitting now discards that capture."},
      {false, false, true, "Vantu is still working on your last capture. Quitting now loses it."},
  };
  for (const Case& c : cases) {
    Quitting q;
    if (c.recording) q.t.state().recorder.set(occupied<audio::Recorder>());
    if (c.waiting) q.t.state().awaiting.set(occupied<pipeline::AwaitingCapture>());
    q.t.state().capture_busy = c.busy;
    EXPECT_FALSE(q.exit_passes()) << c.reason;
    auto shown = q.dialogs();
    ASSERT_EQ(shown.size(), 1u) << c.reason;
    EXPECT_EQ(shown[0].title, "Quit Vantu?");
    EXPECT_EQ(shown[0].message, c.reason);
    EXPECT_EQ(shown[0].ok_label, "Quit anyway");
    EXPECT_EQ(shown[0].cancel_label, "Keep going");
    EXPECT_EQ(shown[0].buttons, platform::MessageButtons::OkCancel);
  }
}

TEST(Quit, KeepGoingKeepsRunningAndAsksAgainNextTime) {
  Quitting q;
  q.t.state().recorder.set(occupied<audio::Recorder>());
  q.t.state().capture_busy = true;
  q.t.desktop.dialogs->answer_message(false);  // "Keep going"
  EXPECT_FALSE(q.exit_passes());
  EXPECT_TRUE(q.exits.empty());
  EXPECT_FALSE(q.t.state().quit_confirmed);
  EXPECT_TRUE(q.t.state().recorder.copy());
  // A second quit asks again (the fake closes this one without a choice).
  EXPECT_FALSE(q.exit_passes());
  EXPECT_EQ(q.dialogs().size(), 2u);
  EXPECT_TRUE(q.exits.empty());
}

TEST(Quit, QuitAnywayConfirmsAndTheNextRequestPasses) {
  Quitting q;
  q.t.state().recorder.set(occupied<audio::Recorder>());
  q.t.desktop.dialogs->answer_message(true);  // "Quit anyway"
  // The queued answer is handled before this returns, yet this request stays prevented; confirming
  // only adds the 0 to exits.
  EXPECT_FALSE(q.exit_passes());
  EXPECT_TRUE(q.t.state().quit_confirmed);
  EXPECT_EQ(q.exits, std::vector<int>{0});
  // The recorder slot is still occupied, so it is the confirmation alone that lets this one
  // through.
  EXPECT_TRUE(q.exit_passes());
  EXPECT_EQ(q.dialogs().size(), 1u);
}

TEST(Quit, AnUpdateInstallExitsWithoutADialog) {
  Quitting q;
  q.t.state().capture_busy = true;
  q.t.state().recorder.set(occupied<audio::Recorder>());
  q.t.state().installing_update = true;
  EXPECT_TRUE(q.exit_passes());
  EXPECT_TRUE(q.dialogs().empty());
}

TEST(Quit, TheEndOfTheLoopStopsTheBackgroundWork) {
  Quitting q;
  AppState& state = q.t.state();
  std::atomic<bool> ended{false};
  state.background.start("test loop", [&](std::stop_token stop, Clock& clock) {
    clock.wait_for(stop, std::chrono::hours(24));
    // Reached only once the stop cuts the 24-hour wait short, so seeing it set right after the
    // Exit event shows the loop was waited for, not merely signalled.
    ended = true;
  });
  int heard = 0;
  state.background.keep_listener(q.t.app.listen("recording-cap-reached", [&](const json::Value&) { ++heard; }));

  shell::RunEvent exit{shell::RunEventKind::Exit, 0};
  on_run_event(q.t.app, exit);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(state.background.stopped());
  q.t.app.deliver("recording-cap-reached", json::Value::object());
  EXPECT_EQ(heard, 0);
  // Nothing starts once stopped.
  state.background.start("late", [](std::stop_token, Clock&) {});
  EXPECT_EQ(state.background.loop_count(), 0u);
}

}  // namespace quit_test
}  // namespace vantu::lib

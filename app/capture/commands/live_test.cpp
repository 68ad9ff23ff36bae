// The live capture commands over the real pipeline: the fake desktop (widget
// window, monitor, a microphone playing espeak-ng's words), the fake model
// gateway and a temporary store, judged by the "widget-state" events.
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/capture/commands/live_answers.h"
#include "app/capture/commands/live_control.h"
#include "app/capture/commands/live_crop.h"
#include "app/capture/commands/live_plan.h"
#include "app/capture/commands/live_spoken.h"
#include "app/capture/commands/live_typed.h"
#include "app/capture/commands/nothing_changed.h"
#include "app/capture/commands/recovery.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/outcome_json.h"
#include "app/capture/records/previous_turn.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/control.h"
#include "app/ipc/capture_bodies.h"
#include "app/ipc/voice_bodies.h"
#include "app/base/scoped_stop_token.h"
#include "app/model/chat.h"
#include "app/rules/snapshot.h"
#include "app/voice/recorder.h"
#include "app/voice/recorder_wav.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "testing/capture_test_fixture.h"

namespace vantu::lib {
namespace live_test {

using namespace std::chrono_literals;
using testing::FakeModelGateway;
using States = std::vector<std::pair<std::string, json::Value>>;

// The same sentence is typed in some tests and spoken in others. It contains "groceries" in lower
// case, which matters to tests that search the saved payload for a spoken answer.
constexpr std::string_view kWords = "Add buy milk to my groceries list";
// The project named here is the one SetUp creates, so applying this answer files the task in an
// existing project.
constexpr std::string_view kAnswer =
    R"({"actions":[{"type":"create_task","title":"Buy milk","project":"Groceries"}],"summary":"Added Buy milk to Groceries."})";
// The id is the model's own. Tests answer with question_id(), because the organizer numbers
// questions itself.
constexpr std::string_view kQuestion =
    R"({"actions":[],"clarifications":[{"id":"q1","question":"Which list should this go on?","options":["Groceries","Errands"]}]})";
// Two open questions, for the rule that one spoken answer covers both and is stored under "Q1?
// Q2?".
constexpr std::string_view kTwoQuestions =
    R"({"actions":[],"clarifications":[{"id":"a","question":"Q1?","options":["x"]},{"id":"b","question":"Q2?","options":["y"]}]})";

// With `held` the gateway keeps the answer back until release(), so a test can act while the
// request is open.
FakeModelGateway::Answer heard(std::string_view text, bool held = false) {
  return {.status = 200, .body = json::dump(json::Value{{"text", text}}), .held = held};
}
FakeModelGateway::Answer chat(std::string_view content, bool held = false) {
  return {.status = 200, .body = FakeModelGateway::chat_answer(content), .held = held};
}

// Polls `done` for up to ten seconds: the recorder opens on the blocking
// pool and the shortcut's tasks run on the worker pool.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

// The shared ground of the tests: they bring a capture to a certain point, either through a real
// run or by filling the slot by hand, call one command, then read the widget states, the waiting
// slot, the busy mark and the store. The helpers that use ASSERT leave only themselves when one
// fails; a test that must stop there too wraps the call in ASSERT_NO_FATAL_FAILURE.
struct Live : testing::CaptureTest {
  std::filesystem::path wav = h.test().dir.path() / "spoken.wav";

  void SetUp() override {
    // The lock is held to the end of SetUp and released there, before any command needs the store.
    auto db = h.state().store.lock();
    std::vector<std::string> created;
    ASSERT_TRUE(store::create_project(*db, "Groceries", created).value());
  }

  // Turns the words into a WAV file and loads it as what the microphone will play. Call it before
  // the recording starts; a second call overwrites the same file.
  void speak(std::string_view words) {
    auto spoken = testing::speak_to_wav(std::string(words), wav);
    ASSERT_TRUE(spoken) << spoken.error();
    auto loaded = h.desktop().audio_input->load_wav(wav);
    ASSERT_TRUE(loaded) << loaded.error();
  }
  // True once the recorder is in its slot. While the microphone is still opening this is false and
  // recording_flag_a is set, so tests for a finished start check both.
  bool recording() {
    return h.state().recorder.with([](const std::shared_ptr<audio::Recorder>& r) { return r != nullptr; });
  }
  bool busy() { return h.state().capture_busy.load(); }
  States states() { return h.widget_states(); }
  // Before any state was sent this gives an empty pair, so a comparison fails plainly instead of
  // reading the back of an empty vector.
  std::pair<std::string, json::Value> last_state() {
    auto all = states();
    return all.empty() ? std::pair<std::string, json::Value>{} : all.back();
  }
  // Returns a clone, so a payload read before a command can be compared with the slot afterwards,
  // whatever the command did to it.
  std::optional<capture_recovery::Pending> waiting() {
    return h.state().awaiting.with(
        [](const std::shared_ptr<pipeline::AwaitingCapture>& slot) -> std::optional<capture_recovery::Pending> {
          if (!slot) return std::nullopt;
          return capture_recovery::clone_pending(slot->payload);
        });
  }
  std::size_t calls_named(const std::vector<std::string>& calls, std::string_view prefix) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
  }

  // The waiting question's id, as the organizer numbered it.
  std::string question_id() { return waiting()->clarifications.at(0).id; }
  // A typed capture whose model answer asks `questions`: it waits, busy.
  void park_question(std::string_view questions = kQuestion) {
    // The question comes from a real run, so the gateway has already counted one request when this
    // returns. Later counts start from there: a round that asks the model makes it 2.
    h.gateway.script(chat(questions));
    auto asked = capture_text(h.app(), kWords);
    ASSERT_TRUE(asked) << asked.error();
    ASSERT_TRUE(waiting());
    ASSERT_TRUE(busy());
  }
  // A parked question whose spoken answer was silence, its recording
  // delivered and the speech-to-text about to hear nothing.
  void answer_with_silence() {
    park_question();
    // 8000 zero samples at 16000 a second are half a second of silence, enough for the recorder to
    // deliver something that holds no words.
    auto silent = audio::encode_wav(std::vector<float>(8000, 0.0f), 16000);
    ASSERT_TRUE(silent);
    // The temporary stream closes at the end of this statement, so the file is complete when
    // load_wav reads it.
    std::ofstream(wav, std::ios::binary) << *silent;
    ASSERT_TRUE(h.desktop().audio_input->load_wav(wav));
    ASSERT_TRUE(start_answer_recording(h.app()));
    ASSERT_TRUE(eventually([&] { return last_state().first == "recording" && recording(); }));
    ASSERT_TRUE(h.desktop().audio_input->wait_delivered());
    // Scripted last, because scripted answers are handed out in order and the first one belongs to
    // the question.
    h.gateway.script(heard(""));
  }
  // A saved payload holding an answer to confirm, parked as the organizer
  // would park it.
  void park_plan(const prompt::LlmResponse& answer) {
    // Builds the parked state without a run, so the gateway has counted nothing, and a test can
    // prove with a count of 0 that settling the plan asks no model.
    auto p = h.payload(kWords);
    p.held_answer = answer;
    h.store(p);
    h.state().awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{p}));
    h.state().capture_busy.store(true);
  }
};

// ---- The shortcut ------------------------------------------------------------

TEST_F(Live, TheShortcutRecordsThenHandsTheRecordingToThePipeline) {
  speak(kWords);
  // The transcription is held so that the "transcribing" state can be seen. Released at once, the
  // run could reach "done" before the test looked.
  h.gateway.script(heard(kWords, true));
  h.gateway.script(chat(kAnswer));

  toggle_recording(h.app());
  // "recording" is told as the stream starts, a moment before the recorder
  // takes its slot; a press before then still counts as one while it opens.
  ASSERT_TRUE(eventually([&] { return last_state().first == "recording" && recording(); }));
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"recording", json::Value::object()}));
  EXPECT_TRUE(h.desktop().windows->window("widget").visible);
  ASSERT_TRUE(h.desktop().audio_input->wait_delivered());

  // The second press has its effect before it returns: the recorder has left its slot and the
  // capture is busy, while transcription goes on in the background.
  toggle_recording(h.app());
  EXPECT_TRUE(busy());
  EXPECT_FALSE(recording());
  // An open transcription request means the processing state was already sent and nothing later
  // can follow until release().
  h.gateway.wait_for_requests(1);
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"processing", json::Value{{"stage", "transcribing"}}}));
  h.gateway.release();
  ASSERT_TRUE(eventually([&] { return last_state().first == "done"; }));
  EXPECT_FALSE(busy());
  EXPECT_EQ(text("SELECT transcript FROM captures"), std::string(kWords));
}

TEST_F(Live, APressWhileAQuestionWaitsDoesNothing) {
  park_question();
  auto before = states().size();
  // Clears the log, so a call found in it afterwards comes from the presses under test.
  h.desktop().audio_input->clear_calls();
  toggle_recording(h.app());
  // Both ways to start a recording must respect the waiting question, so neither may touch the
  // microphone or send a state.
  speak_now(h.app());
  EXPECT_FALSE(h.state().recording_flag_a.load());
  EXPECT_EQ(states().size(), before);
  EXPECT_TRUE(h.desktop().audio_input->calls().empty());
  EXPECT_TRUE(waiting());
}

TEST_F(Live, TwoPressesWhileTheMicrophoneOpensStartOneRecorder) {
  speak(kWords);
  // The start takes 400 ms, so the second press arrives while the first is still opening the
  // microphone, when no recorder is in the slot yet.
  h.desktop().audio_input->set_stream({.start_delay = 400ms});
  toggle_recording(h.app());
  toggle_recording(h.app());
  ASSERT_TRUE(eventually([&] { return recording() && !h.state().recording_flag_a.load(); }));
  // The second press has to notice the opening under way. If it looked at the recorder slot alone,
  // two streams would start.
  EXPECT_EQ(calls_named(h.desktop().audio_input->calls(), "start_stream"), 1u);
  // Recording does not count as busy; that mark belongs to the processing that follows.
  EXPECT_FALSE(busy());
  // The dismissal that ends the test stops the recorder off this thread.
  dismiss_widget(h.app());
  EXPECT_FALSE(recording());
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"hidden", json::Value::object()}));
  EXPECT_TRUE(h.desktop().audio_input->wait_released());
}

// A microphone whose first blocks come while its start is still under way:
// the widget says "recording" before any of them is metered, and every one
// of them is kept.
TEST_F(Live, TheFirstBlocksOfTheMicrophoneAreKeptAndComeAfterTheWidgetSaysRecording) {
  constexpr std::size_t kFrames = 4800;  // ten blocks, each a level window at 16 kHz
  std::vector<std::int16_t> sound(kFrames, 1000);
  h.desktop().audio_input->load_samples(sound, 16000);
  // Blocks arrive while the start call is still running. At 1600 frames each, the 4800 frames make
  // three blocks, and losing one would show in the sample count.
  h.desktop().audio_input->set_stream({.block_frames = 1600, .deliver_in_start = true});
  toggle_recording(h.app());
  ASSERT_TRUE(eventually([&] { return recording() && !h.state().recording_flag_a.load(); }));

  auto events = h.desktop().windows->events();
  auto recording_told = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.first == "widget-state" && e.second.find("\"state\":\"recording\"") != std::string::npos;
  });
  auto first_level = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.first == "audio-level"; });
  ASSERT_NE(first_level, events.end());
  // Positions in the event log stand for order. Had "recording" never been sent, its iterator
  // would be the end of the log and this comparison would fail as well.
  EXPECT_LT(recording_told - events.begin(), first_level - events.begin());
  // Taken out of the slot and stopped by hand, since the samples are handed back by stop_recorder.
  auto recorder = h.state().recorder.take();
  ASSERT_TRUE(recorder);
  EXPECT_EQ(audio::stop_recorder(*recorder).samples.size(), kFrames);
}

// The program's end stops a typed capture's model exchange: the capture is
// kept for recovery with that reason, and nothing is sent again for it.
TEST_F(Live, ATypedCaptureTheProgramsEndStoppedIsKeptWithThatReason) {
  h.gateway.script(chat(kAnswer, true));
  // A second answer is ready in case the capture sends again. A retry would then succeed and be
  // caught by the request count and the stored captures, instead of leaving the test waiting.
  h.gateway.script(chat(kAnswer));
  std::stop_source ending;
  // Requests the stop only once the model request is open, so it interrupts an exchange and not
  // the steps before it. The jthread joins when the test ends.
  std::jthread stopper([&] {
    h.gateway.wait_for_requests(1);
    ending.request_stop();
  });
  std::expected<void, std::string> captured;
  {
    // The braces limit the stop token to this one call; the checks below run without it.
    ScopedStopToken scope(ending.get_token());
    captured = capture_text(h.app(), kWords);
  }
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error(), llm::kClosingText);
  EXPECT_EQ(h.gateway.request_count(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_recovery"), 1);
  EXPECT_EQ(text("SELECT error FROM capture_recovery"), std::string(llm::kClosingText));
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
  h.gateway.release();
}

TEST_F(Live, WithoutConsentTheWidgetAsksAndTheMicrophoneStaysShut) {
  h.state().settings.with([](settings::Settings& s) { s.ai_consent_at.reset(); });
  h.desktop().audio_input->clear_calls();
  toggle_recording(h.app());
  // The consent card carries the mark that a recording was asked for, since the press itself opens
  // no microphone.
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"consent", json::Value{{"resume_recording", true}}}));
  EXPECT_TRUE(h.desktop().audio_input->calls().empty());
  EXPECT_FALSE(h.state().recording_flag_a.load());
  EXPECT_TRUE(h.desktop().windows->window("widget").visible);
}

TEST_F(Live, StartCaptureNowIgnoresAHiddenWidgetAndClearsAStaleBusyMark) {
  h.state().capture_busy.store(true);
  // With the widget hidden the call does nothing, so even the stale busy mark must survive it.
  start_capture_now(h.app());
  EXPECT_TRUE(busy());
  EXPECT_TRUE(states().empty());

  speak(kWords);
  (void)h.desktop().windows->show("widget");
  // The same call with the widget on screen drops the stale mark and starts recording.
  start_capture_now(h.app());
  EXPECT_FALSE(busy());
  ASSERT_TRUE(eventually([&] { return recording() && !h.state().recording_flag_a.load(); }));
  dismiss_widget(h.app());
  EXPECT_TRUE(h.desktop().audio_input->wait_released());
}

// ---- The follow-up offer ------------------------------------------------------

TEST(RefreshFollowUp, OffersARecentUnusedTurnByBothClocks) {
  using Sys = std::chrono::system_clock;
  using Mono = std::chrono::steady_clock;
  // Fixed readings instead of now(), so an age can be exactly 60 seconds and the limit tested on
  // both sides.
  const Sys::time_point wall{Sys::duration(1'000'000'000'000)};
  const Mono::time_point mono{Mono::duration(5'000'000'000'000)};
  auto turn = std::make_shared<const pipeline::PreviousTurn>(pipeline::PreviousTurn{"said", "replied", {}});
  struct Case {
    const char* name;
    Sys::duration wall_age;
    Mono::duration mono_age;
    bool used;
    FollowUpOffer before;
    FollowUpOffer after;
  };
  // A turn is offered when both clocks give an age from 0 to 60 seconds and it was not used. 60 s
  // still counts and 61 s on either clock does not, which also takes back an offer already made.
  // An offer the user requested is left alone, at an hour old and even when used.
  const Case cases[] = {
      {"exactly 60 s", 60s, 60s, false, FollowUpOffer::none, FollowUpOffer::fresh},
      {"61 s by the wall clock", 61s, 1s, false, FollowUpOffer::none, FollowUpOffer::none},
      {"61 s by the monotonic clock", 1s, 61s, false, FollowUpOffer::fresh, FollowUpOffer::none},
      {"wall clock went back", -1s, 1s, false, FollowUpOffer::none, FollowUpOffer::none},
      {"already used", 1s, 1s, true, FollowUpOffer::none, FollowUpOffer::none},
      {"requested stays, however old", 3600s, 3600s, true, FollowUpOffer::requested, FollowUpOffer::requested},
  };
  for (const auto& c : cases) {
    std::optional<StoredTurn> slot = StoredTurn{turn, wall - c.wall_age, mono - c.mono_age, c.used, c.before};
    refresh_follow_up(slot, wall, mono);
    EXPECT_EQ(slot->offer, c.after) << c.name;
  }
  // A monotonic clock that went back.
  std::optional<StoredTurn> slot = StoredTurn{turn, wall, mono + 1s, false, FollowUpOffer::none};
  refresh_follow_up(slot, wall, mono);
  EXPECT_EQ(slot->offer, FollowUpOffer::none);
}

TEST_F(Live, FollowUpNowOffersAnOldTurnOnce) {
  // An hour is far beyond the 60 seconds of the automatic offer, so what follows can come only
  // from the explicit request.
  auto old = std::chrono::system_clock::now() - 1h;
  auto turn = std::make_shared<const pipeline::PreviousTurn>(pipeline::PreviousTurn{"said", "replied", {}});
  h.state().follow_up.set(StoredTurn{turn, old, std::chrono::steady_clock::now() - 1h, false});
  ASSERT_TRUE(follow_up_now(h.app()));  // the widget is hidden: only the offer changes
  EXPECT_EQ(h.state().follow_up.copy()->offer, FollowUpOffer::requested);
  // The first read uses the turn up, so the second finds nothing. Without that, one request would
  // attach the old turn to later captures too.
  EXPECT_TRUE(pipeline::read_previous_turn(h.state()));
  EXPECT_FALSE(pipeline::read_previous_turn(h.state()));
}

// ---- The widget window ------------------------------------------------------

TEST_F(Live, PlaceWidgetUsesASavedPlaceOnlyWhileItFits) {
  auto& windows = *h.desktop().windows;
  // At scale 2 the 2560 x 1440 monitor is 1280 x 720 in logical units, and saved places are
  // logical while window positions are physical.
  windows.add("widget", {.scale_factor = 2.0});
  windows.set_primary_monitor(platform::Monitor{"main", {0, 0}, {2560, 1440}, 2.0});
  struct Case {
    std::optional<settings::Pair> saved;
    platform::PhysicalPosition expected;  // logical x 2
  };
  // Without a usable saved place the widget is centred: (1280 - 360) / 2 is 460, doubled to 920,
  // and 120 from the top doubles to 240. A saved place fits up to 1280 - 360 = 920 across and 720
  // - 64 = 656 down. One unit more, or a negative value, drops the whole place and not just the
  // bad coordinate.
  const Case cases[] = {
      {std::nullopt, {920, 240}},
      {settings::Pair{920.0, 656.0}, {1840, 1312}},  // exactly W/s - 360, H/s - 64
      {settings::Pair{921.0, 10.0}, {920, 240}},
      {settings::Pair{10.0, 657.0}, {920, 240}},
      {settings::Pair{-1.0, 10.0}, {920, 240}},
  };
  for (const auto& c : cases) {
    h.state().settings.with([&](settings::Settings& s) { s.widget_pos = c.saved; });
    place_widget(h.app());
    EXPECT_EQ(windows.window("widget").position, c.expected) << (c.saved ? c.saved->first : -99);
    // The logical size of 360 x 64 is set again with each placing, doubled by the scale.
    EXPECT_EQ(windows.window("widget").size, (platform::PhysicalSize{720, 128}));
  }
  EXPECT_GT(h.state().widget_moved_ms.load(), 0u);
}

TEST_F(Live, ResizeWidgetFitBoundsTheHeight) {
  auto& windows = *h.desktop().windows;
  windows.set_primary_monitor(platform::Monitor{"main", {0, 0}, {2560, 1440}, 1.0});
  // Goes through the command's body instead of a library function. The monitor's scale is 1, so
  // logical and physical sizes agree here.
  ipc::CallContext ctx{"resize_widget_fit", "widget", &h.app()};
  struct Case {
    double height;
    bool wide;
    platform::PhysicalSize expected;
  };
  // A size no accepted request can produce, so an ignored one is visible. The ignored height has
  // to come first in the table, while the window is still 1 x 1.
  windows.add("widget", {.size = {1, 1}});
  // 39.9 is too small and changes nothing, yet the call succeeds. 50 is raised to 64 and 1000 cut
  // to 760. The wide form is 440 across instead of 360, and 300 lies within the bounds and is
  // kept.
  const Case cases[] = {{39.9, false, {1, 1}}, {50, false, {360, 64}}, {1000, false, {360, 760}}, {300, true, {440, 300}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ipc::resize_widget_fit(ctx, c.height, c.wide));
    EXPECT_EQ(windows.window("widget").size, c.expected) << c.height;
  }
}

TEST_F(Live, ResendWidgetStateRebuildsTheQuestion) {
  // With nothing waiting, a page that reloads is told to hide.
  resend_widget_state(h.app());
  EXPECT_EQ(last_state().first, "hidden");
  park_question();
  h.desktop().windows->clear_calls();
  resend_widget_state(h.app());
  EXPECT_EQ(last_state().first, "clarify");
  // The rebuilt question must carry the id of the waiting one, or the answers the page sends back
  // would match nothing.
  EXPECT_EQ(last_state().second["clarifications"][0]["id"].get<std::string>(), waiting()->clarifications[0].id);
}

// ---- Typed capture ------------------------------------------------------------

TEST_F(Live, CaptureTextRefusesBeforeAnythingChanges) {
  // Whitespace alone is trimmed to nothing and refused. Each later refusal is set up with the
  // earlier conditions met, so its error names the one that fails.
  EXPECT_EQ(capture_text(h.app(), " \t\n ").error(), "Nothing to capture");
  h.state().capture_busy.store(true);
  EXPECT_EQ(capture_text(h.app(), "buy milk").error(), "Vantu is still working on the last one");
  h.state().capture_busy.store(false);
  h.state().settings.with([](settings::Settings& s) { s.ai_consent_at.reset(); });
  EXPECT_EQ(capture_text(h.app(), "buy milk").error(), "AI_CONSENT_NEEDED");
  // A refusal leaves no trace: no state, no window call and no request.
  EXPECT_TRUE(states().empty());
  EXPECT_TRUE(h.desktop().windows->calls().empty());
  EXPECT_EQ(h.gateway.request_count(), 0u);
}

// Whichever way a capture starts or goes on, the card it ends on (a
// question, deletions to confirm, the result and its countdown) is in a
// widget on screen: a hidden one is placed and shown, one already on
// screen stays where it is.
TEST_F(Live, EveryRunOrResumptionOfACaptureHasTheWidgetOnScreen) {
  auto& windows = *h.desktop().windows;
  windows.set_primary_monitor(platform::Monitor{"main", {0, 0}, {1920, 1080}, 1.0});
  // (1920 - 360) / 2 is 780, at scale 1. The other position is one the centring could not give, so
  // a widget moved by mistake is noticed.
  const platform::PhysicalPosition placed{780, 120};  // centred, 120 from the top
  const platform::PhysicalPosition users{100, 200};
  constexpr std::string_view kDeleteFolder = R"({"actions":[{"type":"delete_folder","name":"Old"}]})";
  auto typed = [&](std::string_view answer) {
    // The inner function copies `answer`, because it runs long after typed() has returned. The
    // text itself is constant and outlives both.
    return [this, answer] {
      h.gateway.script(chat(answer));
      return capture_text(h.app(), kWords);
    };
  };
  // One row is one way into a run. `before` prepares what waits, `on_screen` decides whether the
  // widget starts hidden or at the user's place, and `card` is the state the run must end on.
  struct Case {
    std::string_view name;
    std::function<void()> before;  // what waits before the widget is set up
    std::optional<platform::PhysicalPosition> on_screen;  // none: hidden
    std::function<std::expected<void, std::string>()> run;
    std::string_view card;
  };
  const Case cases[] = {
      {"typed, a question", [] {}, std::nullopt, typed(kQuestion), "clarify"},
      {"typed, a deletion", [] {}, std::nullopt, typed(kDeleteFolder), "confirm"},
      {"typed, the result", [] {}, std::nullopt, typed(kAnswer), "done"},
      {"typed, widget on screen", [] {}, users, typed(kQuestion), "clarify"},
      {"answered", [&] { park_question(); }, std::nullopt,
       [&] {
         h.gateway.script(chat(kAnswer));
         return answer_clarifications(h.app(), {{question_id(), "Groceries"}});
       },
       "done"},
      {"plan confirmed", [&] { park_plan(*prompt::llm_response_from_json(kAnswer)); }, std::nullopt,
       [&] { return confirm_plan(h.app()); }, "done"},
      {"cropped",
       [&] {
         // Parked without a picture: the answer "none" needs none, and the capture goes on with
         // its words alone.
         auto p = h.payload(kWords);
         h.store(p);
         h.state().awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{p}));
         h.state().capture_busy.store(true);
       },
       std::nullopt,
       [&] {
         h.gateway.script(chat(kAnswer));
         return apply_crop(h.app(), "none", {}, {}, {}, {});
       },
       "done"},
      {"planned again, widget on screen", [] {}, users,
       [&] {
         h.gateway.script(chat(kAnswer));
         return replan_with_agents(h.app(), std::nullopt);
       },
       "done"},
      {"retried, widget on screen",
       [&] {
         // A refused request makes the typed capture fail and leaves a recovery row with its
         // error, which the retry then takes up.
         h.gateway.script({.status = 400, .body = "bad request"});
         ASSERT_FALSE(capture_text(h.app(), kWords));
       },
       users,
       [&] {
         h.gateway.script(chat(kAnswer));
         // Dismissed questions from earlier rows of the table stay in capture_recovery without an
         // error, so the condition picks out the failed capture.
         return retry_pending_capture(h.app(), text("SELECT id FROM capture_recovery WHERE error IS NOT NULL").value_or(""));
       },
       "done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The deletion case needs a folder to delete. Later rounds may find it there already, so the
      // result is ignored, and the braces free the store before the run.
      auto db = h.state().store.lock();
      (void)store::create_folder(*db, "Old");
    }
    c.before();
    // Set up after `before`, which may have shown or moved the widget itself. Done earlier, the
    // run under test would get credit for that.
    windows.add("widget", {.visible = c.on_screen.has_value(), .position = c.on_screen.value_or(
                                                                   platform::PhysicalPosition{0, 0})});
    auto ran = c.run();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(last_state().first, c.card);
    EXPECT_TRUE(windows.window("widget").visible);
    EXPECT_EQ(windows.window("widget").position, c.on_screen.value_or(placed));
    // Ends what the case left waiting and clears the busy mark, or the next typed capture would be
    // refused.
    dismiss_widget(h.app());
  }
}

// Only a capture's own state brings the widget up: a page that reloads
// while a question waits, or a capture cancelled in flight, leaves a hidden
// widget hidden.
TEST_F(Live, AReloadOrACancelledCaptureLeavesAHiddenWidgetHidden) {
  auto& windows = *h.desktop().windows;
  auto p = h.payload(kWords);
  // Filled in by hand because a typed capture would have brought the widget up, and this test
  // needs it hidden from the start.
  p.clarifications = {{"q1", "Which list should this go on?", {"Groceries", "Errands"}}};
  h.state().awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{p}));
  h.state().capture_busy.store(true);
  resend_widget_state(h.app());
  EXPECT_EQ(last_state().first, "clarify");
  EXPECT_FALSE(windows.window("widget").visible);
  dismiss_widget(h.app());

  h.gateway.script(chat(kQuestion, true));
  auto typed = std::async(std::launch::async, [&] { return capture_text(h.app(), kWords); });
  // The request is open, so the dismissal catches the capture in flight. The question the model
  // then answers with must not bring the widget back.
  h.gateway.wait_for_requests(1);
  dismiss_widget(h.app());
  h.gateway.release();
  (void)typed.get();  // the pipeline's own result: cancelled
  EXPECT_FALSE(windows.window("widget").visible);
  EXPECT_EQ(last_state().first, "hidden");
}

TEST_F(Live, TypedWordsRunTrimmedAndASecondCaptureWaitsItsTurn) {
  h.gateway.script(chat(kAnswer, true));
  auto first = std::async(std::launch::async, [&] { return capture_text(h.app(), "\n\nbuy milk\n"); });
  h.gateway.wait_for_requests(1);
  // The refusal comes at once and leaves the first capture alone; it is not queued behind it.
  EXPECT_EQ(capture_text(h.app(), "call mum").error(), "Vantu is still working on the last one");
  h.gateway.release();
  auto outcome = first.get();
  ASSERT_TRUE(outcome) << outcome.error();
  // The line breaks around the words are gone from the stored transcript.
  EXPECT_EQ(text("SELECT transcript FROM captures"), "buy milk");
  EXPECT_EQ(text("SELECT input_kind FROM capture_local_meta"), "typed");
  EXPECT_FALSE(busy());
}

TEST_F(Live, ATypedCaptureThatFailsIsShownAndFreesTheWidget) {
  // A default answer serves each request that has no scripted one, so the capture fails however
  // often it tries.
  h.gateway.set_default({.status = 500, .body = "upstream down"});
  auto outcome = capture_text(h.app(), "buy milk");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"error", json::Value{{"message", outcome.error()}}}));
  EXPECT_FALSE(busy());
}

// A capture that fails before its first state (here its rules cannot be
// read) still has its error on screen, not in a hidden widget.
TEST_F(Live, ATypedCaptureFailingBeforeItsFirstStateShowsItsError) {
  {
    auto db = h.state().store.lock();
    // Without this table the rules cannot be read, which stops the capture before it sends its
    // first state. The lock is dropped with the braces, since the capture needs the store.
    ASSERT_TRUE(store::execute(*db, "DROP TABLE account_rules"));
  }
  auto outcome = capture_text(h.app(), "buy milk");
  ASSERT_FALSE(outcome);
  // Compares the full list, so a "processing" before the error would fail here too.
  EXPECT_EQ(states(), (States{{"error", json::Value{{"message", outcome.error()}}}}));
  EXPECT_TRUE(h.desktop().windows->window("widget").visible);
  EXPECT_FALSE(busy());
}

// ---- Answers with the buttons ---------------------------------------------------

TEST_F(Live, AnswersThatMatchNothingLeaveTheQuestionWaiting) {
  park_question();
  // A full copy of the payload. Comparing it afterwards proves that a refused answer changed no
  // field, not just that something still waits.
  auto before = *waiting();
  EXPECT_EQ(answer_clarifications(h.app(), {}).error(), "No answers to submit");
  EXPECT_EQ(answer_clarifications(h.app(), {{"other", "x"}}).error(),
            "Those answers were for an earlier request - ask me again");
  EXPECT_EQ(waiting(), before);
  // The one request is the question's own; neither refused answer reached the model.
  EXPECT_EQ(h.gateway.request_count(), 1u);
}

TEST_F(Live, TwentyAnswerPairsStillRunAndTheTwentyFirstStops) {
  park_question();
  // Fills the slot's payload directly, because reaching the limit with real rounds would take
  // twenty exchanges.
  auto fill = [&](std::size_t pairs) {
    h.state().awaiting.with([&](std::shared_ptr<pipeline::AwaitingCapture>& slot) {
      slot->payload.answers.assign(pairs, {"Earlier?", "yes"});
    });
  };
  // 19 earlier pairs and one matching answer make 20, which still runs. The unknown id is dropped
  // and does not count, and the model asks again so that the capture waits for the next step.
  fill(19);
  h.gateway.script(chat(kQuestion));
  ASSERT_TRUE(answer_clarifications(h.app(), {{question_id(), "Groceries"}, {"unknown", "dropped"}}));
  EXPECT_EQ(h.gateway.request_count(), 2u);
  ASSERT_TRUE(waiting());
  ASSERT_EQ(waiting()->answers.size(), 20u);
  EXPECT_EQ(waiting()->answers.back(), (std::pair<std::string, std::string>{"Which list should this go on?", "Groceries"}));

  // This pair would be the 21st. The call itself succeeds, but the widget shows the error, no
  // request is sent and the capture stops waiting. Its recovery row stays, so the words are not
  // lost.
  ASSERT_TRUE(answer_clarifications(h.app(), {{question_id(), "Errands"}}));
  EXPECT_EQ(h.gateway.request_count(), 2u);
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"error", json::Value{{"message", std::string(kTooManyRounds)}}}));
  EXPECT_FALSE(busy());
  EXPECT_FALSE(waiting());
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_recovery"), 1);
}

TEST_F(Live, AFailedRoundParksTheCaptureForARetry) {
  park_question();
  h.gateway.set_default({.status = 500, .body = "upstream down"});
  // An empty answer to a known question is a real answer: it runs a round and is kept as a pair
  // with empty text.
  auto outcome = answer_clarifications(h.app(), {{question_id(), ""}});
  ASSERT_FALSE(outcome);
  auto parked = waiting();
  ASSERT_TRUE(parked);
  EXPECT_EQ(parked->answers, (std::vector<std::pair<std::string, std::string>>{{"Which list should this go on?", ""}}));
  // The card names the recovery row, so the page can offer the retry for this capture.
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{
                              "error", json::Value{{"message", outcome.error()},
                                                   {"recovery_id", parked->capture_id},
                                                   {"can_retry", true}}}));
  // A capture parked after a failure does not block the next one, unlike a waiting question, which
  // keeps the widget busy.
  EXPECT_FALSE(busy());
}

TEST(PairAnswers, MatchesByExactIdInTheOrderGiven) {
  std::vector<prompt::Clarification> open{{"a", "Qa?", {}}, {"b", "Qb?", {}}};
  // "A" does not match "a", since ids are compared exactly. Both answers to "b" are kept, in the
  // order given and not in the questions' order, and the spaces in " two " stay.
  auto paired = pair_answers(open, {{"b", " two "}, {"A", "x"}, {"a", "one"}, {"b", ""}});
  EXPECT_EQ(paired.pairs, (std::vector<std::pair<std::string, std::string>>{{"Qb?", " two "}, {"Qa?", "one"}, {"Qb?", ""}}));
  EXPECT_EQ(paired.unknown_ids, std::vector<std::string>{"A"});
}

// ---- Spoken answers ------------------------------------------------------------

TEST_F(Live, ASpokenAnswerIsOnePairForAllOpenQuestions) {
  park_question(kTwoQuestions);
  speak("the first one");
  ASSERT_TRUE(start_answer_recording(h.app()));
  ASSERT_TRUE(eventually([&] { return last_state().first == "recording" && recording(); }));
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"recording", json::Value{{"answering", true}}}));
  EXPECT_TRUE(h.state().answer_recording.load());
  ASSERT_TRUE(h.desktop().audio_input->wait_delivered());

  // The spaces and the line break must be trimmed before the text is stored as the answer.
  h.gateway.script(heard("  the first one \n"));
  // The model asks again, so the capture is parked once more and its stored answers can be read
  // from the slot.
  h.gateway.script(chat(kQuestion));
  auto outcome = process_spoken_answer(h.app());
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(waiting());
  EXPECT_EQ(waiting()->answers, (std::vector<std::pair<std::string, std::string>>{{"Q1? Q2?", "the first one"}}));
  // Request 0 is the question's chat request, so the spoken answer's transcription is number 1.
  EXPECT_EQ(h.gateway.requests()[1].path, "/audio/transcriptions");
}

TEST_F(Live, SilenceIsNoAnswerAndTheQuestionStillWaits) {
  ASSERT_NO_FATAL_FAILURE(answer_with_silence());
  auto before = *waiting();
  EXPECT_EQ(process_spoken_answer(h.app()).error(), "I did not catch that - try again, or answer with the buttons");
  // The whole payload is unchanged: no empty answer was added, and the buttons still work on it.
  EXPECT_EQ(waiting(), before);
}

// An answer that was not heard leaves its question on screen, answerable,
// with why beside it, whichever way the recording ends.
TEST_F(Live, AnAnswerNotHeardKeepsTheQuestionOnScreen) {
  ASSERT_NO_FATAL_FAILURE(answer_with_silence());
  auto before = *waiting();
  // Ends the same recording as process_spoken_answer does, but turns the failure into a notice
  // beside the question and so succeeds.
  EXPECT_TRUE(finish_spoken_answer(h.app()));
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{
                              "clarify", json::Value{{"clarifications", pipeline::list_to_json(before.clarifications)},
                                                     {"notice", std::string(kDidNotCatch)}}}));
  EXPECT_EQ(waiting(), before);
  EXPECT_TRUE(busy());

  // Shows that the question was still usable: a button answer now carries the capture to its end
  // and frees the widget.
  h.gateway.script(chat(kAnswer));
  ASSERT_TRUE(answer_clarifications(h.app(), {{question_id(), "Groceries"}}));
  EXPECT_EQ(last_state().first, "done");
  EXPECT_FALSE(busy());
}

// A heard answer whose round then fails ends on the failure and its retry,
// whichever way the recording ends: the route answers the error, the
// shortcut's task follows with the plain error, and the answered question is
// never shown again. The parked copy holds the spoken answer, once.
TEST_F(Live, AHeardAnswerWhoseRoundFailsEndsOnTheFailure) {
  const std::string failure = "The AI service could not finish this request (HTTP 500).";
  struct Case {
    std::string name;
    std::function<std::expected<void, std::string>()> end;
    // Set for the shortcut, whose background task sends a plain error after the retry card. The
    // page's own call returns the error and shows nothing more.
    bool plain_error_last;
  };
  const std::vector<Case> cases = {
      {"the page's send", [&] { return finish_spoken_answer(h.app()); }, false},
      {"the shortcut",
       [&]() -> std::expected<void, std::string> {
         toggle_recording(h.app());
         // The press returns before the answer is processed, so the test waits for the task's last
         // state. The retry card has the same message but more fields, so it does not end the wait
         // early.
         EXPECT_TRUE(eventually([&] { return last_state() == std::pair<std::string, json::Value>{"error", {{"message", failure}}}; }));
         return std::unexpected(last_state().second["message"].get<std::string>());
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    park_question();
    speak("groceries");
    ASSERT_TRUE(start_answer_recording(h.app()));
    ASSERT_TRUE(eventually([&] { return last_state().first == "recording" && recording(); }));
    ASSERT_TRUE(h.desktop().audio_input->wait_delivered());
    // Marks where this ending begins, because the states before it include the question and must
    // not be counted.
    std::size_t before = states().size();
    h.gateway.script(heard("groceries"));
    h.gateway.script({.status = 500, .body = "{}"});

    auto outcome = c.end();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), failure);
    ASSERT_TRUE(waiting());
    EXPECT_EQ(waiting()->answers,
              (std::vector<std::pair<std::string, std::string>>{{"Which list should this go on?", "groceries"}}));
    auto after = states();
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
    auto failed = std::find_if(after.begin(), after.end(), [](const auto& s) { return s.first == "error"; });
    ASSERT_NE(failed, after.end());
    EXPECT_EQ(failed->second, (json::Value{{"message", failure}, {"recovery_id", waiting()->capture_id}, {"can_retry", true}}));
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& s) { return s.first == "clarify"; }), 0);
    // Counts from the first error to the end: 1 is the retry card alone, 2 is the card and the
    // shortcut's plain error.
    EXPECT_EQ(after.end() - failed, c.plain_error_last ? 2 : 1);
    EXPECT_FALSE(busy());
    // The parked capture is what a retry or a discard takes; none is left over.
    ASSERT_TRUE(capture_recovery::discard_pending_capture(h.app(), waiting()->capture_id));
    ASSERT_FALSE(waiting());
  }
}

TEST_F(Live, ButtonAnswersDuringTheTranscriptionWinOverTheSpokenOne) {
  park_question();
  speak("groceries");
  ASSERT_TRUE(start_answer_recording(h.app()));
  ASSERT_TRUE(eventually([&] { return last_state().first == "recording" && recording(); }));
  ASSERT_TRUE(h.desktop().audio_input->wait_delivered());

  h.gateway.script(heard("groceries", true));
  h.gateway.script(chat(kQuestion));  // the button round asks again: same capture, same generation
  auto spoken = std::async(std::launch::async, [&] { return process_spoken_answer(h.app()); });
  // The question's request and the held transcription make two, so the spoken answer has already
  // copied the waiting capture when the buttons are used.
  h.gateway.wait_for_requests(2);
  // The round parks the same capture again with one answer where the copy had none. The id and
  // generation are equal, so the number of answers is what tells the two apart.
  ASSERT_TRUE(answer_clarifications(h.app(), {{question_id(), "Errands"}}));
  h.gateway.release();
  EXPECT_EQ(spoken.get().error(), "The pending capture changed while transcribing the answer.");
  EXPECT_EQ(waiting()->answers, (std::vector<std::pair<std::string, std::string>>{{"Which list should this go on?", "Errands"}}));
  // The saved copy is the button round's too.
  EXPECT_NE(text("SELECT payload FROM capture_recovery")->find("Errands"), std::string::npos);
  // The closing quote matters: the transcript itself says "groceries list", so the bare word would
  // be found whichever answer was saved.
  EXPECT_EQ(text("SELECT payload FROM capture_recovery")->find("groceries\""), std::string::npos);
}

TEST_F(Live, ASpokenAnswerThatCannotBeSavedLeavesTheQuestionWaiting) {
  park_question();
  auto before = *waiting();
  speak("groceries");
  ASSERT_TRUE(start_answer_recording(h.app()));
  ASSERT_TRUE(eventually([&] { return last_state().first == "recording" && recording(); }));
  ASSERT_TRUE(h.desktop().audio_input->wait_delivered());

  h.gateway.script(heard("groceries", true));
  auto spoken = std::async(std::launch::async, [&] { return process_spoken_answer(h.app()); });
  // The account checks before the transcription have passed by now, so the change made next is met
  // at the save.
  h.gateway.wait_for_requests(2);
  // The account changes while the answer is transcribed: the save is refused.
  process_auth().generation.fetch_add(1);
  h.gateway.release();
  EXPECT_EQ(spoken.get().error(), std::string(auth_coordinator::kAccountChanged));
  // The slot is emptied only after a successful save, so the refused one leaves the question
  // exactly as it was, without the spoken answer.
  EXPECT_EQ(waiting(), before);
  EXPECT_EQ(text("SELECT payload FROM capture_recovery")->find("groceries\""), std::string::npos);
}

// A spoken answer that cannot start for want of a microphone: the question
// is shown again with the reason, the capture still waits and stays busy,
// and the buttons then apply it and free the next capture.
TEST_F(Live, AnAnswerWithoutAMicrophoneKeepsTheQuestionAnswerable) {
  auto& mic = *h.desktop().audio_input;
  struct Case {
    std::string name;
    // Each row breaks the microphone and mends it again, so that the next row and the capture at
    // the end start from a working one.
    std::function<void()> take_away, give_back;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"none connected",
       [&] {
         mic.set_devices(std::vector<std::optional<std::string>>{});
         mic.set_default_device(std::nullopt);
       },
       [&] {
         mic.set_devices(std::vector<std::optional<std::string>>{"Built-in"});
         mic.set_default_device(0);
       },
       "No microphone found. Connect one, or pick an input source, then try again."},
      {"fails to open", [&] { mic.fail("build_input_stream", "no such mode"); },
       [&] { mic.succeed("build_input_stream"); }, "Mic open error: no such mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    park_question();
    auto before = *waiting();
    c.take_away();
    ASSERT_TRUE(start_answer_recording(h.app()));
    // A failure may be found on this call or later, while the microphone opens in the background.
    // Waiting for the flag to drop covers both.
    ASSERT_TRUE(eventually([&] { return !h.state().recording_flag_a.load() && last_state().first != "processing"; }));
    EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{
                                "clarify", json::Value{{"clarifications", pipeline::list_to_json(before.clarifications)},
                                                       {"notice", c.notice}}}));
    EXPECT_FALSE(recording());
    EXPECT_EQ(waiting(), before);
    EXPECT_TRUE(busy());
    // The waiting question still owns the widget. Had the failure cleared the busy mark, this
    // capture would run over it.
    auto refused = capture_text(h.app(), "another thing");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kStillWorking);
    c.give_back();

    h.gateway.script(chat(kAnswer));
    ASSERT_TRUE(answer_clarifications(h.app(), {{question_id(), "Groceries"}}));
    EXPECT_FALSE(waiting());
    EXPECT_FALSE(busy());
    EXPECT_EQ(last_state().first, "done");
  }
  // Each of the two rows applied the answer once; a doubled or lost round would change the count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title='Buy milk'"), 2);
  h.gateway.script(chat(kAnswer));
  EXPECT_TRUE(capture_text(h.app(), kWords));
}

// A microphone lost in the middle of a spoken answer ends that recording
// only: the question comes back with why, the capture still waits, and the
// chips then apply it. A new capture's recording that fails so ends on the
// error card.
TEST_F(Live, AMicrophoneLostMidAnswerKeepsTheQuestionAnswerable) {
  auto& mic = *h.desktop().audio_input;
  // The stream is held until resume(), so the recorder is in its slot before the error comes after
  // two blocks of 480 frames.
  const platform::fake::FakeStreamScript failing{.block_frames = 480, .error_after_blocks = 2, .held = true};
  const std::string lost = "Mic stream error: device unplugged";
  park_question();
  auto before = *waiting();
  speak("groceries");
  mic.set_stream(failing);
  ASSERT_TRUE(start_answer_recording(h.app()));
  ASSERT_TRUE(eventually([&] { return last_state().first == "recording" && recording(); }));
  // Lets the blocks flow and the error follow. The recorder then leaves its slot without anyone
  // having ended the recording.
  mic.resume();
  ASSERT_TRUE(eventually([&] { return !recording(); }));
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{
                              "clarify", json::Value{{"clarifications", pipeline::list_to_json(before.clarifications)},
                                                     {"notice", lost}}}));
  EXPECT_EQ(waiting(), before);
  EXPECT_TRUE(busy());
  EXPECT_TRUE(mic.wait_released());

  h.gateway.script(chat(kAnswer));
  ASSERT_TRUE(answer_clarifications(h.app(), {{question_id(), "Groceries"}}));
  EXPECT_EQ(last_state().first, "done");
  EXPECT_FALSE(busy());

  // The same failure with no question open: there is nothing to go back to, so the plain error
  // card is the right end.
  mic.set_stream(failing);
  speak_now(h.app());
  ASSERT_TRUE(eventually([&] { return last_state().first == "recording" && recording(); }));
  mic.resume();
  ASSERT_TRUE(eventually([&] { return !recording(); }));
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"error", json::Value{{"message", lost}}}));
}

// The done card's follow-up without a microphone fails with its message and
// leaves the card, the offer and the busy mark as they were.
TEST_F(Live, AFollowUpWithoutAMicrophoneLeavesTheCard) {
  auto& mic = *h.desktop().audio_input;
  mic.set_devices(std::vector<std::optional<std::string>>{});
  mic.set_default_device(std::nullopt);
  (void)h.desktop().windows->show("widget");
  auto turn = std::make_shared<const pipeline::PreviousTurn>(pipeline::PreviousTurn{"said", "replied", {}});
  // The turn is fresh, so the follow-up is refused for want of a microphone and not because the
  // turn is too old.
  h.state().follow_up.set(StoredTurn{turn, std::chrono::system_clock::now(), std::chrono::steady_clock::now(), false});
  // Set so that the test can tell a command that leaves the mark alone from one that clears it
  // before it finds no microphone.
  h.state().capture_busy.store(true);
  auto outcome = follow_up_now(h.app());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "No microphone found. Connect one, or pick an input source, then try again.");
  EXPECT_TRUE(states().empty());
  EXPECT_TRUE(busy());
  // Marking the turn as requested before the microphone is checked would attach it to a later
  // capture the user never meant as a follow-up.
  EXPECT_NE(h.state().follow_up.copy()->offer, FollowUpOffer::requested);
  EXPECT_FALSE(h.state().recording_flag_a.load());
}

TEST_F(Live, CancellingAnAnswerWithNothingWaitingStillStopsTheRecorder) {
  speak(kWords);
  ASSERT_TRUE(h.record(wav));
  // The recorder is stopped before the questions are looked at, so the error does not mean that
  // the microphone is still on.
  EXPECT_EQ(cancel_answer_recording(h.app()).error(), "There is no question waiting for an answer");
  EXPECT_FALSE(recording());
  // The stop runs on a thread of its own, so the stream may still be open when the command
  // returns.
  EXPECT_TRUE(h.desktop().audio_input->wait_released());
  EXPECT_EQ(start_answer_recording(h.app()).error(), "There is no question waiting for an answer");
  EXPECT_EQ(process_spoken_answer(h.app()).error(), "No pending capture to answer");
}

// ---- Plans to confirm ------------------------------------------------------------

prompt::LlmResponse deleting(std::vector<std::string> titles) {
  // Builds an answer of deletions only. The tasks are not in the store, which is enough where the
  // plan is declined and only the titles are named.
  prompt::LlmResponse answer;
  for (auto& title : titles) {
    answer.actions.push_back(store::Action{store::Action::DeleteTask{.task_id = "t-" + title, .title = title}});
  }
  answer.summary = "Deleted them.";
  return answer;
}

TEST_F(Live, ConfirmPlanLeavesAWaitingQuestionAlone) {
  park_question();
  EXPECT_EQ(confirm_plan(h.app()).error(), "No plan is waiting to be confirmed");
  EXPECT_TRUE(waiting());
  // The missing held answer is what tells a question from a plan, and why confirming passes it
  // over.
  EXPECT_FALSE(waiting()->held_answer);
}

TEST_F(Live, ConfirmPlanAppliesTheHeldAnswer) {
  park_plan(*prompt::llm_response_from_json(kAnswer));
  ASSERT_TRUE(confirm_plan(h.app()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title='Buy milk'"), 1);
  // The held answer itself is applied, so confirming costs no model request.
  EXPECT_EQ(h.gateway.request_count(), 0u);
  EXPECT_FALSE(waiting());
  // The first confirmation emptied the slot, so a second click cannot apply the plan twice.
  EXPECT_EQ(confirm_plan(h.app()).error(), "No plan is waiting to be confirmed");
}

TEST_F(Live, CancelPlanNamesWhatWasKept) {
  park_plan(deleting({"Buy milk", "Call the plumber"}));
  cancel_plan(h.app());
  auto [state, card] = last_state();
  EXPECT_EQ(state, "done");
  // The names come from the deletions in the held answer, in its order.
  EXPECT_EQ(card["summary"], "Nothing changed. Kept 'Buy milk', 'Call the plumber'.");
  EXPECT_EQ(h.gateway.request_count(), 0u);
  EXPECT_FALSE(waiting());
  EXPECT_FALSE(busy());

  // With the plan gone, declining again still ends on a card, now without names and with nothing
  // applied.
  cancel_plan(h.app());
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{
                              "done", json::Value{{"summary", "Nothing changed."},
                                                  {"applied", pipeline::to_json(store::Applied{})},
                                                  {"reply_now", false}}}));
}

TEST(NothingChangedAnswer, NamesTheDeletionsOnly) {
  prompt::LlmResponse answer = deleting({"Buy milk"});
  // A creation that was not carried out is not something kept, so "New" must not appear in the
  // summary, while the three kinds of deletion each give a name.
  answer.actions.push_back(store::Action{store::Action::CreateTask{.title = "New"}});
  answer.actions.push_back(store::Action{store::Action::DeleteFolder{.name = "Old ideas"}});
  answer.actions.push_back(store::Action{store::Action::TodoDeleteList{.list = "Groceries"}});
  answer.question = true;
  answer.reply = "r";
  auto kept = plan::nothing_changed_answer(answer);
  prompt::LlmResponse expected;
  expected.summary = "Nothing changed. Kept 'Buy milk', 'Old ideas', 'Groceries'.";
  // Equality with an answer that has a summary alone proves that the actions, the question mark
  // and the reply were all dropped.
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(plan::nothing_changed_answer(prompt::LlmResponse{}).summary, "Nothing changed.");
}

// ---- Voice notice, dismissing and cancelling -------------------------------------

TEST_F(Live, TheVoiceNoticeKeepsTheLastTwentyAccounts) {
  EXPECT_FALSE(take_voice_notice(h.app()));  // signed out
  std::vector<std::string> seen;
  // Fills the list to its limit of twenty, so the next account has to push one out.
  for (int i = 0; i < 20; ++i) seen.push_back("uid-" + std::to_string(i));
  h.state().settings.with([&](settings::Settings& s) { s.voice_notice_seen = seen; });
  // The signed-in session belongs to the whole process, so it is cleared by a destructor, which
  // also runs when an ASSERT leaves the test early. Otherwise later tests would start signed in.
  struct SignedIn {
    Live& t;
    ~SignedIn() {
      auto db = t.h.state().store.lock();
      (void)firebase_auth::clear_session(process_auth());
    }
  } signed_in{*this};
  {
    // The braces release the store before the commands below and before the destructor, which
    // locks it again.
    auto db = h.state().store.lock();
    auto& auth = process_auth();
    ASSERT_TRUE(firebase_auth::install_session(
        auth, auth.generation.load(), AuthSession{"token", "uid-new", std::nullopt, auth.clock() + 1h}, "refresh"));
  }
  EXPECT_TRUE(take_voice_notice(h.app()));
  // The first call recorded the account, so the notice is due once.
  EXPECT_FALSE(take_voice_notice(h.app()));
  auto now_seen = h.state().settings.copy().voice_notice_seen;
  ASSERT_EQ(now_seen.size(), 20u);
  // The oldest entry, "uid-0", made room and the new account stands last, so the list stays at 20
  // in the order the accounts were seen.
  EXPECT_EQ(now_seen.front(), "uid-1");
  EXPECT_EQ(now_seen.back(), "uid-new");
  // Reads the file itself: a list changed in memory alone would show the notice again after a
  // restart.
  std::ifstream saved(h.state().data_dir / "settings.json");
  std::stringstream body;
  body << saved.rdbuf();
  EXPECT_NE(body.str().find("uid-new"), std::string::npos);
}

TEST_F(Live, CancelCaptureForgetsAWaitingQuestionWhileDismissKeepsIt) {
  ipc::CallContext ctx{"cancel_capture", "widget", &h.app()};
  park_question();
  ASSERT_TRUE(ipc::dismiss_widget(ctx));
  EXPECT_FALSE(waiting());
  // Dismissing empties the slot but keeps the recovery row, so the capture can still be picked up
  // later.
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_recovery"), 1);
  EXPECT_EQ(last_state(), (std::pair<std::string, json::Value>{"hidden", json::Value::object()}));

  park_question();
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_recovery"), 2);
  ASSERT_TRUE(ipc::cancel_capture(ctx));
  EXPECT_FALSE(waiting());
  EXPECT_FALSE(busy());
  // Two rows became one: cancelling removed its own capture's row and left the one the dismissal
  // had kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_recovery"), 1);
}

// ---- The re-run's row read --------------------------------------------------------

TEST_F(Live, TheRerunRowReadBindsOneId) {
  h.gateway.script(chat(kAnswer));
  ASSERT_TRUE(capture_text(h.app(), kWords));
  auto id = text("SELECT id FROM captures");
  ASSERT_TRUE(id);
  // Taken after the capture has run, since capture_text needs the store itself, and held from here
  // on because the statements belong to this connection.
  auto db = h.state().store.lock();
  auto statement = db->prepare(kRerunQuery);
  ASSERT_TRUE(statement);
  auto row = query_capture_for_rerun(*statement, *id);
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(row->transcript, kWords);
  EXPECT_TRUE(row->actions_json);
  // A capture that was not undone has NULL here, which must be read as an absent value and not as
  // an error.
  EXPECT_FALSE(row->undone_at);

  // A new statement for each read: query_capture_for_rerun binds and steps the one it is given and
  // does not reset it.
  auto missing = db->prepare(kRerunQuery);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(query_capture_for_rerun(*missing, "nope").error().is_no_rows());
  // Two parameters against the one id that is bound: the read must be refused with an error that
  // cannot be mistaken for a missing capture.
  auto two = db->prepare("SELECT transcript, actions_json, undone_at FROM captures WHERE id = ?1 OR id = ?2");
  ASSERT_TRUE(two);
  auto refused = query_capture_for_rerun(*two, *id);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().is_no_rows());
}

}  // namespace live_test
}  // namespace vantu::lib

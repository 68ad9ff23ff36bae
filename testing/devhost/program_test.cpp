/*
 * Runs the real program on a temporary folder and checks it from two sides. IPC calls go in
 * through the fixture's helper, while the fake handler scripts or reads the desktop, microphones,
 * failures and answers behind that same program. Events the program emits are copied into one
 * list, which tests read under its mutex. Both handlers are called directly, so no HTTP server
 * takes part. Each test starts from a fresh folder and program, so counts such as one task or one
 * event are exact.
 */
#include "testing/devhost/program.h"

#include <fstream>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "app/base/assets.h"
#include "core/store/tasks.h"
#include "testing/temp_dir.h"

namespace vantu::devhost {
namespace {

// The sink fills this list and the test reads it, possibly on different threads, so both take the
// mutex.
struct Emitted {
  std::mutex mutex;
  std::vector<std::pair<std::string, json::Value>> events;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Program::start(context, dir.path(), [this](std::string_view event, const json::Value& payload) {
      std::lock_guard lock(emitted.mutex);
      emitted.events.emplace_back(std::string(event), payload);
    });
    // A fatal failure in SetUp keeps gtest from running the test body, so no test dereferences an
    // empty `program`.
    ASSERT_TRUE(started.has_value()) << started.error();
    program = std::move(*started);
  }

  // Makes the call as the window "dashboard". Commands without arguments send an empty object,
  // because a call's arguments have to be an object.
  IpcResult call(std::string command, json::Value args = json::Value::object()) {
    return program->call(IpcCall{std::move(command), std::move(args), "dashboard"});
  }

  // Members are destroyed in reverse order, so the program goes first, while the context it refers
  // to, its folder and the event list its sink writes to still exist. Keep `program` last.
  shell::AppContext context = shell::build_app_context(assets::AssetProvider(assets::embedded_web_assets()), {});
  testing::TempDir dir;
  Emitted emitted;
  std::unique_ptr<Program> program;
};

TEST_F(ProgramTest, CallsReachTheRealDispatcherOnTheFolder) {
  auto info = call("app_info");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ((*info)["db_path"], (dir.path() / "vantu.db").string());
  // Null is a success value here, distinct from an error that carries null.
  EXPECT_EQ(call("touched"), IpcResult(json::Value(nullptr)));
  // An unknown command comes back as an error value with this exact sentence, not as an exception.
  EXPECT_EQ(call("list_task"), IpcResult(std::unexpected(json::Value("Command list_task not found"))));
  // An async route answers from the worker pool while the caller waits.
  EXPECT_EQ(call("start_plan_dictation"), IpcResult(std::unexpected(json::Value("AI_CONSENT_NEEDED"))));
  EXPECT_EQ(call("plugin:app|version"), IpcResult(json::Value("1.0.74")));
}

TEST_F(ProgramTest, EventsOfTheProgramReachTheHostsStream) {
  ASSERT_TRUE(program->app().emit("store-changed", json::Value{{"reason", "test"}}).has_value());
  std::lock_guard lock(emitted.mutex);
  // Nothing waits before this check, so it relies on the sink having run by the time emit()
  // returns.
  ASSERT_EQ(emitted.events.size(), 1u);
  EXPECT_EQ(emitted.events[0].first, "store-changed");
  EXPECT_EQ(emitted.events[0].second, (json::Value{{"reason", "test"}}));
}

TEST_F(ProgramTest, FakeDesktopIsScriptedAndRead) {
  auto fake = program->fake_handler();
  EXPECT_TRUE(fake("POST", "dialog", json::Value{{"message", true}}).has_value());
  EXPECT_TRUE(fake("POST", "dialog", json::Value{{"paths", {"/tmp/a.png"}}}).has_value());
  // Paths have to be text: a list holding a number is refused and queues nothing. The empty object
  // after it is refused too, as it names no kind of dialog.
  EXPECT_FALSE(fake("POST", "dialog", json::Value{{"paths", {1}}}).has_value());
  EXPECT_FALSE(fake("POST", "dialog", json::Value::object()).has_value());
  // Answers are queued by kind of dialog, so the message box takes `true` and the file picker
  // takes the path.
  EXPECT_TRUE(platform::ask_message(*program->desktop().dialogs, {}));
  auto picked = platform::ask_files(*program->desktop().dialogs, {}, true);
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(picked->front(), "/tmp/a.png");

  auto& clipboard = *program->desktop().clipboard;
  EXPECT_TRUE(fake("POST", "clipboard", json::Value{{"text", "pasted"}}).has_value());
  EXPECT_EQ(clipboard.read_text(), "pasted");
  EXPECT_TRUE(fake("POST", "clipboard", json::Value{{"refuse", true}}).has_value());
  EXPECT_EQ(clipboard.read_text(), std::nullopt);
  // This call carries no "refuse", which lifts the refusal. The read still gives nullopt, now
  // because the clipboard holds no text; a caller sees the same result in both cases.
  EXPECT_TRUE(fake("POST", "clipboard", json::Value{{"text", nullptr}}).has_value());
  EXPECT_EQ(clipboard.read_text(), std::nullopt);
  EXPECT_FALSE(fake("POST", "clipboard", json::Value{{"text", 1}}).has_value());

  auto desktop = fake("GET", "desktop", json::Value(nullptr));
  ASSERT_TRUE(desktop.has_value());
  EXPECT_EQ((*desktop)["dialogs"].size(), 2u);
  // Three reads were made: the pasted text, the refused one and the empty one. A refused read is
  // recorded like the others.
  EXPECT_EQ((*desktop)["clipboard"].size(), 3u);
  EXPECT_FALSE(fake("GET", "nothing", json::Value(nullptr)).has_value());
}

TEST_F(ProgramTest, AudioMakesTheMicrophonesPlayAWav) {
  auto fake = program->fake_handler();
  EXPECT_FALSE(fake("POST", "audio", json::Value::object()).has_value());
  // The file is looked for when the request is made, so a wrong path fails here and not later when
  // a microphone is opened.
  EXPECT_FALSE(fake("POST", "audio", json::Value{{"wav", (dir.path() / "missing.wav").string()}}).has_value());
  // A WAV header and four silent 16-bit mono samples at 16 kHz.
  std::string wav = std::string("RIFF") + std::string("\x2c\0\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0\1\0\1\0", 8) +
                    std::string("\x80\x3e\0\0\0\x7d\0\0\2\0\x10\0", 12) + "data" + std::string("\x08\0\0\0", 4) +
                    std::string(8, '\0');
  auto path = dir.path() / "tone.wav";
  {
    // The block closes the stream, which puts the samples on disk before the handler reads the
    // file. Binary mode keeps the bytes as written on every platform.
    std::ofstream out(path, std::ios::binary);
    out << wav;
  }
  ASSERT_TRUE(fake("POST", "audio", json::Value{{"wav", path.string()}, {"devices", {"USB mic", "Built-in"}}}).has_value());
  auto listed = call("list_input_devices");
  ASSERT_TRUE(listed.has_value());
  // The names replace the default single microphone and are listed in the order given.
  EXPECT_EQ((*listed)["devices"], (json::Value{"USB mic", "Built-in"}));
}

TEST_F(ProgramTest, SeedAppliesActionsInOneTransactionThenSaysTheStoreChanged) {
  auto fake = program->fake_handler();
  json::Value body = {{"origin", "voice"},
                      {"actions",
                       json::parse(R"([{"type":"create_project","name":"Home"},
                                       {"type":"create_task","project":"Home","title":"Buy milk"}])")
                           .value()}};
  auto seeded = fake("POST", "seed", body);
  ASSERT_TRUE(seeded.has_value()) << json::dump(seeded.error());
  // Two actions ran but one id is listed here, because the project is not counted among the tasks.
  // The task finds its project by name, so the project's action has to come first.
  ASSERT_EQ((*seeded)["tasks_created"].size(), 1u);
  {
    // The store's lock is held only within this block; the later seeds use the same store and
    // could otherwise wait on this very thread.
    auto store = program->app().state().store.lock();
    auto tasks = store::list_tasks(*store, std::nullopt);
    ASSERT_TRUE(tasks.has_value());
    ASSERT_EQ(tasks->size(), 1u);
    EXPECT_EQ(tasks->front().title, "Buy milk");
    EXPECT_EQ(tasks->front().origin, std::optional<std::string>("voice"));
  }
  {
    // Released before the next seeds, since the sink locks this same mutex whenever a seed emits.
    std::lock_guard lock(emitted.mutex);
    ASSERT_EQ(emitted.events.size(), 1u);
    EXPECT_EQ(emitted.events[0].first, "store-changed");
  }
  // An unreadable list writes nothing and says nothing changed.
  body["actions"].push_back(json::Value{{"type", "nonsense"}});
  // The list now holds two good actions and one of unknown type; the one bad entry refuses all
  // three.
  EXPECT_FALSE(fake("POST", "seed", body).has_value());
  EXPECT_FALSE(fake("POST", "seed", json::Value{{"actions", json::Value::array()}, {"origin", "robot"}}).has_value());
  std::lock_guard lock(emitted.mutex);
  // Still the one event of the first seed: neither refused request added another.
  EXPECT_EQ(emitted.events.size(), 1u);
}

TEST_F(ProgramTest, ScriptedFailureHitsTheNextCallOfThatCommandOnce) {
  auto fake = program->fake_handler();
  ASSERT_TRUE(fake("POST", "fail", json::Value{{"command", "touched"}, {"error", "Disk full."}}).has_value());
  // A call of another command neither fails nor uses up the scripted failure.
  EXPECT_EQ(call("app_info").has_value(), true);
  EXPECT_EQ(call("touched"), IpcResult(std::unexpected(json::Value("Disk full."))));
  EXPECT_EQ(call("touched"), IpcResult(json::Value(nullptr)));
  ASSERT_TRUE(fake("POST", "fail", json::Value{{"command", "touched"}}).has_value());
  // Without an "error" the failure is a sentence built from the command's name.
  EXPECT_EQ(call("touched"), IpcResult(std::unexpected(json::Value("touched failed (scripted)."))));
  EXPECT_FALSE(fake("POST", "fail", json::Value{{"command", 3}}).has_value());
}

TEST_F(ProgramTest, ScriptedAnswerStandsForTheCommandUntilLifted) {
  auto fake = program->fake_handler();
  ASSERT_TRUE(fake("POST", "answer", json::Value{{"command", "plan_messages"}, {"value", "key-1"}}).has_value());
  EXPECT_EQ(call("plan_messages"), IpcResult(json::Value("key-1")));
  EXPECT_EQ(call("plan_messages"), IpcResult(json::Value("key-1")));
  // A scripted failure still comes first, once.
  ASSERT_TRUE(fake("POST", "fail", json::Value{{"command", "plan_messages"}, {"error", "Offline."}}).has_value());
  EXPECT_EQ(call("plan_messages"), IpcResult(std::unexpected(json::Value("Offline."))));
  // The failure was used up by one call, while the scripted answer is kept separately and outlives
  // it.
  EXPECT_EQ(call("plan_messages"), IpcResult(json::Value("key-1")));
  ASSERT_TRUE(fake("POST", "answer", json::Value{{"command", "plan_messages"}}).has_value());
  // The command runs for real again and finds no messages in the fresh folder.
  EXPECT_EQ(call("plan_messages"), IpcResult(json::Value::array()));
  EXPECT_FALSE(fake("POST", "answer", json::Value{{"value", 1}}).has_value());
}

TEST_F(ProgramTest, ShortcutTakenByAnotherProgramIsRefusedAndTheOldOneStays) {
  auto fake = program->fake_handler();
  // The settings are read whole and sent back whole with one field changed.
  auto settings = call("get_settings");
  ASSERT_TRUE(settings.has_value());
  (*settings)["hotkey"] = "Ctrl+Alt+K";
  ASSERT_TRUE(call("update_settings", json::Value{{"settings", *settings}}).has_value());
  const json::Value held = {{"registered", {"Ctrl+Alt+K"}}};
  EXPECT_EQ(fake("GET", "shortcut", json::Value(nullptr)), IpcResult(held));

  EXPECT_EQ(fake("POST", "shortcut", json::Value{{"take", "Ctrl+Shift+K"}}), IpcResult(held));
  (*settings)["hotkey"] = "Ctrl+Shift+K";
  // Registering the taken accelerator fails, and that failure reaches the caller as the error of
  // the settings call.
  EXPECT_FALSE(call("update_settings", json::Value{{"settings", *settings}}).has_value());
  // Ctrl+Alt+K is still registered, so a failed change does not leave the user without a shortcut.
  EXPECT_EQ(fake("GET", "shortcut", json::Value(nullptr)), IpcResult(held));
  EXPECT_FALSE(fake("POST", "shortcut", json::Value{{"take", 7}}).has_value());
}

}  // namespace
}  // namespace vantu::devhost

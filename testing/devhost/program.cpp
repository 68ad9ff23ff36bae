/*
 * Runs the program's real command dispatcher over a fake desktop for the dev host. start builds
 * the object, opens the store, loads the settings and hands them to the app as its state; from
 * then on call answers the pages' commands, and events emitted to the fake windows go to the
 * host's sink. fake_handler is the tests' side door: it scripts the desktop, seeds the store and
 * plants failures and answers. Those last two live in maps that call looks at before it
 * dispatches, so both sides take failures_mutex_.
 */
#include "testing/devhost/program.h"

#include <future>
#include <vector>

#include <fmt/format.h>
#include <utility>

#include "app/ipc/program.h"
#include "app/net/client.h"
#include "app/settings/file.h"
#include "app/settings/keychain.h"
#include "core/actions/apply.h"
#include "core/store/action_json.h"
#include "core/base/paths.h"
#include "core/store/store.h"
#include "core/compose/open.h"
#include "app/ipc/shell_commands.h"

namespace vantu::devhost {

// desktop_ and runtime_ feed the members built after them. The event callback given to the shell
// commands holds this, so the object must stay at one address; start creates it on the heap.
Program::Program(const shell::AppContext& context, EventSink events)
    : runtime_(std::make_shared<lib::Runtime>()),
      app_(desktop_.services(), runtime_),
      dispatcher_(ipc::program_dispatcher(runtime_)),
      shell_commands_(shell::make_shell_command_handler(
          {desktop_.services(), context.identity, nullptr,
           [this](std::string_view event, const json::Value& payload) { app_.deliver(event, payload); }})) {
  desktop_.windows->add("dashboard");
  desktop_.windows->add("widget");
  // Payloads arrive as JSON text and leave as values. Text that does not parse is still delivered
  // as an event, with null as its payload.
  desktop_.windows->on_emit([events = std::move(events)](std::string_view event, std::string_view payload_json) {
    auto payload = json::parse(payload_json);
    events(event, payload ? *payload : json::Value(nullptr));
  });
}

// Takes back the process-wide credential store that start set from this object's desktop.
Program::~Program() { net::use_credential_store(nullptr); }

std::expected<std::unique_ptr<Program>, std::string> Program::start(const shell::AppContext& context,
                                                                    const std::filesystem::path& data_dir,
                                                                    EventSink events) {
  std::unique_ptr<Program> program(new Program(context, std::move(events)));
  // From here on every early return destroys program, and its destructor clears this setting
  // again.
  net::use_credential_store(program->desktop_.credentials);
  auto store = store::open((data_dir / paths::kDatabaseFile).string());
  if (!store) return std::unexpected("cannot open the store: " + store::sqlite_error_message(store.error()));
  auto loaded = settings::load_settings(data_dir);
  std::vector<std::string> warnings;
  // A settings warning does not stop the start; it travels into the state with the settings that
  // were loaded.
  if (loaded.warning) warnings.push_back(*loaded.warning);
  // The real client, so captures run the real pipeline against the services
  // the environment names (the tests' fakes on the loopback).
  auto http = net::build_http_client(std::chrono::seconds(20));
  if (!http) return std::unexpected("cannot start the network client: " + http.error());
  lib::AppStateInit init{data_dir, std::nullopt, std::move(warnings), std::move(*store), std::move(loaded.settings),
                         std::move(*http)};
  // The app gets its state only here, after everything that can fail. call and seed depend on that
  // state, and callers receive the program only once it is in place.
  program->app_.manage(std::make_unique<lib::AppState>(std::move(init)));
  return program;
}

// Looks for a planted failure, then a planted answer, then runs the real command. With both
// planted for one command, the first call fails and the second gets the answer.
IpcResult Program::call(const IpcCall& call) {
  {
    // The lock ends with this block, so a slow command does not keep other calls or the fake
    // handler waiting.
    std::lock_guard lock(failures_mutex_);
    if (auto it = failures_.find(call.command); it != failures_.end()) {
      json::Value error = std::move(it->second);
      // A planted failure is used up by one call.
      failures_.erase(it);
      return std::unexpected(std::move(error));
    }
    // A planted answer is copied out and stays for later calls.
    if (auto it = answers_.find(call.command); it != answers_.end()) return it->second;
  }
  // Turns the responder's callback into a value this thread can wait for. The promise cannot be
  // copied, so it sits behind a shared_ptr that lives as long as the callback does. It takes one
  // value; setting a second would throw.
  std::promise<ipc::Reply> answered;
  auto reply = answered.get_future();
  ipc::Responder responder([answered = std::make_shared<std::promise<ipc::Reply>>(std::move(answered))](
                               ipc::Reply r) { answered->set_value(std::move(r)); });
  ipc::route_call(dispatcher_, shell_commands_,
                  ipc::Invocation{call.command, json::dump(call.args), call.window, &app_, std::move(responder)});
  // Blocks until the command replies, from whichever thread that happens. If the callback is
  // destroyed without a reply, get throws instead of waiting forever.
  ipc::Reply r = reply.get();
  if (r.ok) return std::move(r.value);
  return std::unexpected(std::move(r.value));
}

// The returned handler holds this, so the program must outlive it.
IpcHandler Program::handler() {
  return [this](const IpcCall& c) { return call(c); };
}

namespace {

platform::PathAnswer path_of(const json::Value& value) {
  if (value.is_string()) return std::filesystem::path(value.get<std::string>());
  return std::nullopt;
}

// The first key that fits wins: {"message": true, "path": "/a"} scripts only the message answer.
std::expected<void, std::string> script_dialog(platform::fake::Dialogs& dialogs, const json::Value& body) {
  if (body.is_object() && body.contains("message") && body["message"].is_boolean()) {
    dialogs.answer_message(body["message"].get<bool>());
  } else if (body.is_object() && body.contains("paths") && (body["paths"].is_array() || body["paths"].is_null())) {
    if (body["paths"].is_null()) {
      dialogs.answer_paths(std::nullopt);
    } else {
      std::vector<std::filesystem::path> paths;
      for (const auto& p : body["paths"]) {
        // Checked before anything is handed over, so one bad entry leaves the dialogs as they
        // were.
        if (!p.is_string()) return std::unexpected("Every path must be text.");
        paths.emplace_back(p.get<std::string>());
      }
      dialogs.answer_paths(std::move(paths));
    }
  } else if (body.is_object() && body.contains("path") && (body["path"].is_string() || body["path"].is_null())) {
    dialogs.answer_path(path_of(body["path"]));
  } else {
    return std::unexpected(R"(Expected {"message": bool}, {"paths": [text] | null} or {"path": text | null}.)");
  }
  return {};
}

std::optional<store::TaskOrigin> origin_named(std::string_view word) {
  if (word == "manual") return store::TaskOrigin::Manual;
  if (word == "voice") return store::TaskOrigin::Voice;
  if (word == "mcp") return store::TaskOrigin::Mcp;
  return std::nullopt;
}

}  // namespace

std::expected<json::Value, std::string> Program::seed(const json::Value& body) {
  if (!body.is_object() || !body.contains("actions")) {
    return std::unexpected(R"(Expected {"actions": [action...], "origin": "manual" | "voice" | "mcp"}.)");
  }
  auto origin = origin_named(body.value("origin", std::string("manual")));
  if (!origin) return std::unexpected("The origin must be \"manual\", \"voice\" or \"mcp\".");
  // Read before the store is locked, so unreadable actions never touch the database.
  auto actions = store::actions_from_value(body["actions"]);
  if (!actions) return std::unexpected("The actions cannot be read: " + actions.error());
  store::Applied applied;
  {
    // The block releases the lock before the event goes out, so a listener that reads the store is
    // not held up by this thread.
    auto store = app_.state().store.lock();
    std::vector<store::Action> written = std::move(*actions);
    // An immediate transaction takes SQLite's write lock at once, so a busy database shows here
    // and not halfway through the actions.
    auto transaction = store::begin_immediate(*store);
    if (!transaction) {
      return std::unexpected("The actions were not applied: " + store::sqlite_error_message(transaction.error()));
    }
    auto done = store::apply_actions(*store, written, *origin);
    if (!done) return std::unexpected("The actions were not applied: " + store::sqlite_error_message(done.error()));
    if (auto committed = transaction->commit(); !committed) {
      return std::unexpected("The actions were not applied: " + store::sqlite_error_message(committed.error()));
    }
    applied = std::move(*done);
  }
  // Sent after the commit, so pages that read again find the new rows. A failed emit is returned
  // as an error, but the rows stay.
  if (auto emitted = app_.emit("store-changed", json::Value(nullptr)); !emitted) return std::unexpected(emitted.error());
  return json::Value{{"projects_created", applied.projects_created},
                     {"tasks_created", applied.tasks_created},
                     {"folders_created", applied.folders_created}};
}

// Each branch tests method and name together, and a pair that matches none, such as GET with
// "seed", reaches the error at the end. Errors go back as JSON text values.
FakeHandler Program::fake_handler() {
  return [this](std::string_view method, std::string_view name, const json::Value& body) -> IpcResult {
    if (method == "POST" && name == "dialog") {
      auto scripted = script_dialog(*desktop_.dialogs, body);
      if (!scripted) return std::unexpected(json::Value(scripted.error()));
      return json::Value(nullptr);
    }
    if (method == "GET" && name == "desktop") {
      return json::Value{{"windows", desktop_.windows->calls()},   {"tray", desktop_.tray->calls()},
                         {"shortcut", desktop_.shortcut->calls()}, {"notifier", desktop_.notifier->calls()},
                         {"dialogs", desktop_.dialogs->calls()},   {"opener", desktop_.opener->calls()},
                         {"main_thread", desktop_.main_thread->calls()}, {"clipboard", desktop_.clipboard->calls()}};
    }
    if (method == "POST" && name == "clipboard") {
      // Both keys are optional: {} passes, leaves the text alone and makes reads succeed again.
      if (!body.is_object() || (body.contains("text") && !body["text"].is_string() && !body["text"].is_null()) ||
          (body.contains("refuse") && !body["refuse"].is_boolean())) {
        return std::unexpected(json::Value(R"(Expected {"text": text | null, "refuse": bool}.)"));
      }
      // A null text empties the clipboard, while a missing one keeps what is there.
      if (body.contains("text")) {
        desktop_.clipboard->set_text(body["text"].is_string() ? std::optional(body["text"].get<std::string>())
                                                              : std::nullopt);
      }
      // The refusal lasts until a later request comes without "refuse": true.
      if (body.value("refuse", false)) {
        desktop_.clipboard->fail("read_text", "refused");
        desktop_.clipboard->fail("read_image", "refused");
      } else {
        desktop_.clipboard->succeed("read_text");
        desktop_.clipboard->succeed("read_image");
      }
      return json::Value(nullptr);
    }
    if (method == "POST" && name == "seed") {
      auto seeded = seed(body);
      if (!seeded) return std::unexpected(json::Value(seeded.error()));
      return std::move(*seeded);
    }
    if (method == "POST" && name == "fail") {
      if (!body.is_object() || !body.contains("command") || !body["command"].is_string()) {
        return std::unexpected(json::Value(R"(Expected {"command": name, "error": value}.)"));
      }
      auto command = body["command"].get<std::string>();
      json::Value error = body.value("error", json::Value(fmt::format("{} failed (scripted).", command)));
      std::lock_guard lock(failures_mutex_);
      // One failure is kept per command; planting another before it is used replaces it.
      failures_[command] = std::move(error);
      return json::Value(nullptr);
    }
    if (method == "POST" && name == "answer") {
      if (!body.is_object() || !body.contains("command") || !body["command"].is_string()) {
        return std::unexpected(json::Value(R"(Expected {"command": name, "value": value}.)"));
      }
      auto command = body["command"].get<std::string>();
      std::lock_guard lock(failures_mutex_);
      // {"value": null} plants null as the answer, while leaving the key out removes the planted
      // answer.
      if (body.contains("value")) answers_[command] = body["value"];
      else answers_.erase(command);
      return json::Value(nullptr);
    }
    if (method == "POST" && name == "audio") {
      if (!body.is_object() || !body.contains("wav") || !body["wav"].is_string()) {
        return std::unexpected(json::Value(R"(Expected {"wav": path, "devices": [name...]}.)"));
      }
      // Loaded first, so a sound that cannot be read leaves the device list unchanged.
      auto loaded = desktop_.audio_input->load_wav(body["wav"].get<std::string>());
      if (!loaded) return std::unexpected(json::Value(loaded.error()));
      std::vector<std::optional<std::string>> devices;
      if (body.contains("devices") && body["devices"].is_array()) {
        for (const auto& d : body["devices"]) {
          if (d.is_string()) devices.emplace_back(d.get<std::string>());
        }
      }
      // Entries that are not text were skipped above, so the list can be empty even when devices
      // were sent. One name is added because index 0 is made the default below.
      if (devices.empty()) devices.emplace_back("Fake microphone");
      desktop_.audio_input->set_devices(std::move(devices));
      desktop_.audio_input->set_default_device(0);
      return json::Value(nullptr);
    }
    // GET and POST share the reply; POST first marks the accelerator as taken, so the list shows
    // the state after that.
    if (name == "shortcut" && (method == "GET" || method == "POST")) {
      if (method == "POST") {
        if (!body.is_object() || !body.contains("take") || !body["take"].is_string()) {
          return std::unexpected(json::Value(R"(Expected {"take": accelerator}.)"));
        }
        desktop_.shortcut->take(body["take"].get<std::string>());
      }
      json::Value registered = json::Value::array();
      for (const auto& accelerator : desktop_.shortcut->registered()) registered.push_back(accelerator);
      return json::Value{{"registered", std::move(registered)}};
    }
    return std::unexpected(json::Value(fmt::format("No fake behind {} /__fake/{}.", method, name)));
  };
}

}  // namespace vantu::devhost

// The program behind the dev host: the real AppState on the store and
// settings of the host's data folder, over the fake desktop, with the real
// dispatcher. Page events leave through the host's event stream; shell
// commands are answered by the host's shell side.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/ipc/dispatch.h"
#include "app/platform/fake/desktop.h"
#include "app/base/app_context.h"
#include "app/base/handle.h"
#include "testing/devhost/server.h"

namespace vantu::devhost {

class Program {
 public:
  // Opens (or creates) `data_dir`'s store and settings. Events the program
  // emits to its pages go to `events`. The credential store is the fake's:
  // the host never touches the user's keyring. `context` must outlive it.
  static std::expected<std::unique_ptr<Program>, std::string> start(const shell::AppContext& context,
                                                                    const std::filesystem::path& data_dir,
                                                                    EventSink events);
  ~Program();

  // One call through `ipc::route_call`, waited for: async routes answer from
  // the worker pool while the server thread waits.
  IpcResult call(const IpcCall& call);
  // The host's handler over `call`.
  IpcHandler handler();
  // /__fake/<name> over the fake desktop:
  //   POST dialog   {"message": bool} | {"paths": [text] | null} | {"path": text | null}
  //                 queues the next answer of that kind of dialog (null: cancelled)
  //   GET  desktop  {"windows", "tray", "shortcut", "notifier", "dialogs",
  //                 "opener", "main_thread", "clipboard"}: each fake's
  //                 recorded calls
  //   POST clipboard {"text": text | null, "refuse": bool}: what the
  //                 clipboard holds (null: no text); with "refuse" every
  //                 read fails until a call without it
  //   POST seed     {"actions": [action...], "origin": "manual" | "voice" | "mcp"}
  //                 applies the actions in one transaction, then emits
  //                 "store-changed"; answers the ids created
  //   POST fail     {"command": name, "error": value}: the next call of that
  //                 command fails with the value (default: a sentence) once
  //   POST answer   {"command": name, "value": value}: every later call of
  //                 that command answers the value instead of running (for
  //                 commands whose services the host does not have);
  //                 {"command": name} alone runs it again
  //   POST audio    {"wav": path, "devices": [name...]}: every microphone
  //                 plays the 16-bit mono WAV; the devices listed (default
  //                 one), the first the system default
  //   POST shortcut {"take": accelerator}: another program holds it, so
  //                 registering it fails; answers as GET
  //   GET  shortcut {"registered": [accelerator...]}
  FakeHandler fake_handler();

  platform::fake::Desktop& desktop() { return desktop_; }
  const lib::AppHandle& app() const { return app_; }

 private:
  Program(const shell::AppContext& context, EventSink events);

  std::expected<json::Value, std::string> seed(const json::Value& body);

  platform::fake::Desktop desktop_;
  std::mutex failures_mutex_;
  std::map<std::string, json::Value, std::less<>> failures_;  // command: the error of its next call
  std::map<std::string, json::Value, std::less<>> answers_;   // command: what every call answers
  std::shared_ptr<lib::Runtime> runtime_;
  lib::AppHandle app_;
  ipc::Dispatcher dispatcher_;
  ipc::ShellCommandHandler shell_commands_;
};

}  // namespace vantu::devhost

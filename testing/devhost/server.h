// The dev host's HTTP side: the program's own pages and IPC over plain HTTP
// on 127.0.0.1, so a real browser can drive the real interface in tests.
//
//   GET  <any path>          serve_app_request("vantu://localhost" + target)
//   POST /__ipc/<command>    the call (JSON arguments, window label in
//                            X-Vantu-Window): 200 with the value, or 422
//                            with the error value
//   GET  /__events           server-sent events: every emit, as
//                            {"event": name, "payload": value}
//   POST /__fake/emit        {"event", "payload"}: emits it (tests only)
//   GET  /__fake/calls       the IPC calls in arrival order, with their outcomes
//                            (null while a call is still running)
//                            (command, args, window, ok, value)
//   GET|POST /__fake/<name>  anything else of the fake desktop, to the
//                            FakeHandler: 200 with its value or 422
//
// Every request whose Host is not this server's own, or whose Origin is
// present and not its own, is refused with 403 before anything runs, so a
// page of another site can neither read the pages nor call a command.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/base/app_context.h"
#include "shared/base/json.h"

namespace vantu::devhost {

// One IPC call as a page made it.
struct IpcCall {
  std::string command;
  json::Value args;    // an object
  std::string window;  // the calling window's label, "" when not given
};

// The answer to a call: its value, or its error value (usually a sentence).
using IpcResult = std::expected<json::Value, json::Value>;

// Answers the calls the host does not answer itself: the program's own
// commands, and the granted shell commands other than event subscriptions.
// Called on the server's threads, several calls at once.
using IpcHandler = std::function<IpcResult(const IpcCall&)>;

// Scripts or reads the fake desktop behind the host: `name` is the path
// after /__fake/, `body` the POST body (null for a GET).
using FakeHandler = std::function<IpcResult(std::string_view method, std::string_view name, const json::Value& body)>;

// Emits a webview event to every connected page.
using EventSink = std::function<void(std::string_view event, const json::Value& payload)>;

class Server {
 public:
  // Serves `context`, which must outlive the server. Until a handler is
  // set, calls it would answer fail with "unknown command <name>".
  explicit Server(const shell::AppContext& context);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Sets where calls go; before run().
  void set_ipc_handler(IpcHandler handler);
  // Sets who answers /__fake/<name>; before run(). Without one: 404.
  void set_fake_handler(FakeHandler handler);

  // Binds 127.0.0.1:`port` (0: a free port) and answers the port bound.
  std::expected<int, std::string> bind(int port);
  // Serves until stop(); returns at once when not bound.
  void run();
  // Ends run() and every open event stream. Safe from any thread.
  void stop();

  // Emits to every page connected to /__events now.
  void emit(std::string_view event, const json::Value& payload);
  // An EventSink bound to this server.
  EventSink event_sink();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::devhost

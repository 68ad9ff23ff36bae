/*
 * Serves the program's pages, IPC calls and events over HTTP on the loopback address, with one
 * check of Host and Origin ahead of every route. An IPC request takes a place in the log, is
 * answered by the host itself or by the handler, and its outcome goes both to that place and to
 * the response. An emitted event is formatted once and copied into the queue of each open stream,
 * whose own writer sends it. Handlers are stored without a lock, so they are set before run(), and
 * bind() comes before run() too.
 */
#include "testing/devhost/server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "app/base/assets.h"
#include "app/ipc/grants.h"

namespace vantu::devhost {

namespace {

using namespace std::chrono_literals;

// An open /__events stream and what waits to be written to it.
struct EventClient {
  // Guarded by the hub's mutex; read or change it only through the hub.
  std::deque<std::string> pending;
};

// The open event streams. Each stream's writer waits here for its events;
// stopping wakes every writer so that the server's threads can end.
class EventHub {
 public:
  // A client receives what is published from here on; earlier messages are not replayed. The hub
  // and the stream share ownership, so leave() cannot free a client its writer still uses.
  std::shared_ptr<EventClient> join() {
    auto client = std::make_shared<EventClient>();
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    return client;
  }

  void leave(const std::shared_ptr<EventClient>& client) {
    std::lock_guard lock(mutex_);
    std::erase(clients_, client);
  }

  void publish(std::string message) {
    {
      std::lock_guard lock(mutex_);
      for (auto& client : clients_) client->pending.push_back(message);
    }
    // One condition variable serves every stream, and each writer checks its own queue. Waking a
    // single writer could pick one with nothing to send.
    changed_.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so a writer between its check and its sleep cannot miss the wake-up.
      stopping_ = true;
    }
    changed_.notify_all();
  }

  // The client's pending messages, after waiting up to `wait` for one; none
  // once stopping.
  std::optional<std::deque<std::string>> take(EventClient& client, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // On a timeout this falls through with an empty queue, which the caller can tell apart from
    // the nullopt of a stopping hub.
    changed_.wait_for(lock, wait, [&] { return stopping_ || !client.pending.empty(); });
    if (stopping_) return std::nullopt;
    // Takes the whole queue in one step, so messages are written to the socket without the lock
    // and a slow page does not hold up publish().
    return std::exchange(client.pending, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<EventClient>> clients_;
  bool stopping_ = false;
};

void send_json(httplib::Response& res, int status, const json::Value& value) {
  res.status = status;
  res.set_content(json::dump(value), "application/json");
}

}  // namespace

struct Server::Impl {
  const shell::AppContext& context;
  httplib::Server http;
  EventHub events;
  IpcHandler handler;
  FakeHandler fake;
  // Zero until bind() stores the real port; the origin check compares against it.
  int port = 0;
  bool bound = false;
  // stop() may come before run() has started listening; these let it wait
  // for that instead of stopping a server that then never ends.
  std::atomic<bool> stopped = false;
  std::atomic<bool> run_entered = false;
  // Lets stop() give up waiting when run() returned without listening.
  std::atomic<bool> run_returned = false;

  std::mutex calls_mutex;  // guards the log; calls themselves run side by side
  // Entries are only appended, so an index taken on arrival stays right for the life of the
  // server.
  json::Value calls = json::Value::array();
  std::atomic<std::int64_t> next_event_id = 1;

  explicit Impl(const shell::AppContext& c) : context(c) {}

  std::string own_origin() const { return fmt::format("http://127.0.0.1:{}", port); }

  bool same_origin(const httplib::Request& req) const {
    if (req.get_header_value("Host") != fmt::format("127.0.0.1:{}", port)) return false;
    return !req.has_header("Origin") || req.get_header_value("Origin") == own_origin();
  }

  // Shell commands pass the grants before anything else, so a refused one reaches neither the
  // host's own answers nor the handler. Other commands go straight to the handler.
  IpcResult answer(const IpcCall& call) {
    if (call.command.starts_with("plugin:")) {
      auto allowed = grants::authorize_shell_call(call.command, call.window, true, call.args);
      if (!allowed) return std::unexpected(json::Value(allowed.error()));
      // Subscriptions are the host's own: every event goes to every page's stream.
      if (call.command == "plugin:event|listen") return json::Value(next_event_id++);
      // No subscription was stored by listen, so there is nothing to remove.
      if (call.command == "plugin:event|unlisten") return json::Value(nullptr);
    }
    // Calling an empty std::function would throw; this gives the page an ordinary error instead.
    if (!handler) return std::unexpected(json::Value("unknown command " + call.command));
    return handler(call);
  }

  void serve_ipc(const httplib::Request& req, httplib::Response& res) {
    IpcCall call{req.matches[1].str(), json::Value::object(), req.get_header_value("X-Vantu-Window")};
    if (!req.body.empty()) {
      auto args = json::parse(req.body);
      if (!args || !args->is_object()) {
        // Refused before the log is touched, so a malformed call takes no place in it. An empty
        // body is fine and means no arguments.
        send_json(res, 422, json::Value("The arguments of " + call.command + " are not a JSON object."));
        return;
      }
      call.args = std::move(*args);
    }
    // Calls run side by side, so the log takes its place on arrival: the
    // order it shows is the order the page sent in.
    std::size_t slot = 0;
    {
      std::lock_guard lock(calls_mutex);
      // Keeps an index and not a reference, because another call's push_back may move the array's
      // elements while this one runs.
      slot = calls.size();
      calls.push_back({{"command", call.command},
                       {"args", call.args},
                       {"window", call.window},
                       {"ok", nullptr},
                       {"value", nullptr}});
    }
    IpcResult result;
    // The lock is not held while the call runs. An exception becomes an error value, so the log
    // entry still gets an outcome and does not look like a call that is still running.
    try {
      result = answer(call);
    } catch (const std::exception& e) {
      result = std::unexpected(json::Value(fmt::format("{} failed: {}", call.command, e.what())));
    }
    {
      std::lock_guard lock(calls_mutex);
      calls[slot]["ok"] = result.has_value();
      calls[slot]["value"] = result ? *result : result.error();
    }
    send_json(res, result ? 200 : 422, result ? *result : result.error());
  }

  void serve_events(httplib::Response& res) {
    // Joined before the response starts, so events emitted in between wait in the queue.
    auto client = events.join();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, client](std::size_t, httplib::DataSink& sink) {
          // Waits at most a second, so a quiet stream still writes regularly and a closed
          // connection shows up as a failed write. Returning false ends the stream.
          auto pending = events.take(*client, 1000ms);
          if (!pending) return false;
          // A line that starts with a colon is a comment in server-sent events, which pages
          // ignore. The 8 is the length of this text, both newlines included.
          if (pending->empty()) return sink.write(": idle\n\n", 8);  // finds a page that went away
          for (const auto& message : *pending) {
            if (!sink.write(message.data(), message.size())) return false;
          }
          return true;
        },
        [this, client](bool) { events.leave(client); });
  }

  void serve_page(const httplib::Request& req, httplib::Response& res) {
    // The target keeps its query string, so "/_app/version.json?x=1" is passed on whole.
    auto answer = assets::serve_app_request(context, std::string(assets::kSchemeOrigin) + req.target, own_origin());
    res.status = answer.status;
    std::string type = "application/octet-stream";
    for (auto& [name, value] : answer.headers) {
      // set_content() writes this header itself, so the value is handed to it below.
      if (name == "Content-Type") {
        type = value;
      } else {
        res.set_header(name, value);
      }
    }
    res.set_content(std::move(answer.body), type);
  }

  void publish(std::string_view event, const json::Value& payload) {
    json::Value record = {{"event", event}, {"payload", payload}};
    // The blank line ends the message. Payload {"n":1} of "store-changed" is sent as data:
    // {"event":"store-changed","payload":{"n":1}}.
    events.publish("data: " + json::dump(record) + "\n\n");
  }

  // httplib takes the first matching route in order of registration. The exact /__fake/ paths
  // therefore come before the pattern that would also match them, and the page route, which
  // matches every GET, comes last.
  void routes() {
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (same_origin(req)) return httplib::Server::HandlerResponse::Unhandled;
      res.status = 403;
      res.set_content("Forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    http.Post(R"(/__ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) { serve_ipc(req, res); });
    http.Get("/__events", [this](const httplib::Request&, httplib::Response& res) { serve_events(res); });
    http.Post("/__fake/emit", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = json::parse(req.body);
      if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string()) {
        send_json(res, 422, json::Value("Expected {\"event\": name, \"payload\": value}."));
        return;
      }
      // A missing payload is sent as null.
      publish((*body)["event"].get<std::string>(), body->value("payload", json::Value(nullptr)));
      res.status = 204;
    });
    http.Get("/__fake/calls", [this](const httplib::Request&, httplib::Response& res) {
      // Held while the log is written out, so no entry is seen half updated.
      std::lock_guard lock(calls_mutex);
      send_json(res, 200, calls);
    });
    auto scripted = [this](const httplib::Request& req, httplib::Response& res) {
      json::Value body(nullptr);
      // A GET, or a POST with an empty body, hands the fake a null body.
      if (req.method == "POST" && !req.body.empty()) {
        auto parsed = json::parse(req.body);
        if (!parsed) {
          send_json(res, 422, json::Value("The body is not JSON."));
          return;
        }
        body = std::move(*parsed);
      }
      if (!fake) {
        send_json(res, 404, json::Value("No fake desktop behind this host."));
        return;
      }
      auto result = fake(req.method, req.matches[1].str(), body);
      send_json(res, result ? 200 : 422, result ? *result : result.error());
    };
    http.Get(R"(/__fake/(.+))", scripted);
    http.Post(R"(/__fake/(.+))", scripted);
    http.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { serve_page(req, res); });
  }
};

// The routes capture the address of the Impl, which stays fixed on the heap.
Server::Server(const shell::AppContext& context) : impl_(std::make_unique<Impl>(context)) { impl_->routes(); }

// stop() does not wait for run() to return, so join the thread in run() before the server is
// destroyed.
Server::~Server() { stop(); }

void Server::set_ipc_handler(IpcHandler handler) { impl_->handler = std::move(handler); }

void Server::set_fake_handler(FakeHandler handler) { impl_->fake = std::move(handler); }

std::expected<int, std::string> Server::bind(int port) {
  // For port 0 the system picks a free port, which replaces `port` and is what gets stored and
  // answered.
  bool ok = port == 0 ? (port = impl_->http.bind_to_any_port("127.0.0.1")) > 0
                      : impl_->http.bind_to_port("127.0.0.1", port);
  if (!ok) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}", port));
  impl_->port = port;
  impl_->bound = true;
  return port;
}

void Server::run() {
  // Set before `stopped` is read, while stop() sets `stopped` before it reads this flag. Whichever
  // comes first, either run() sees the stop and does not listen, or stop() sees run() and waits
  // for it.
  impl_->run_entered = true;
  if (impl_->bound && !impl_->stopped) impl_->http.listen_after_bind();
  impl_->run_returned = true;
}

void Server::stop() {
  impl_->stopped = true;
  // Wakes the stream writers first; a writer still waiting for events would delay the end of the
  // server's threads. Calling stop() a second time does no harm.
  impl_->events.stop();
  while (impl_->run_entered && !impl_->run_returned && !impl_->http.is_running()) std::this_thread::yield();
  impl_->http.stop();
}

void Server::emit(std::string_view event, const json::Value& payload) { impl_->publish(event, payload); }

EventSink Server::event_sink() {
  // Holds a plain pointer to the Impl, so the sink must not be called once the server is gone.
  return [impl = impl_.get()](std::string_view event, const json::Value& payload) { impl->publish(event, payload); };
}

}  // namespace vantu::devhost

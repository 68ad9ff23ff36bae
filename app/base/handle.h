// AppHandle: how every command body, handler, background thread and task
// reaches the program: the one AppState (after start-up hands it over), the
// desktop services, the runtime's pools, and events to the pages and to
// listeners in the back end.
//
// A handle is cheap to copy; copies share everything. Threads and tasks get
// a copy and look the state up through it whenever they need it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/platform/services.h"
#include "app/base/runtime.h"
#include "app/base/state.h"
#include "shared/base/json.h"

namespace vantu::lib {

using ListenerId = std::uint64_t;
using EventHandler = std::function<void(const json::Value& payload)>;

class AppHandle {
 public:
  // A handle over the given services and pools, with no state yet.
  AppHandle(platform::Services services, std::shared_ptr<Runtime> runtime);

  // Hands the state over; exactly once. False (and nothing changes) when a
  // state is already managed.
  bool manage(std::unique_ptr<AppState> state) const;
  bool has_state() const;
  // The state. Before manage() the program stops with "state() called
  // before manage() for vantu_lib::AppState".
  AppState& state() const;

  const platform::Services& platform() const;
  Runtime& runtime() const;

  // Sends `event` with `payload` to the page of every window, then to the
  // back end's listeners of that event. The windows' error is answered;
  // listeners run all the same.
  std::expected<void, std::string> emit(std::string_view event, const json::Value& payload) const;
  // Passes an event that arrived from a page (or from emit) to the back
  // end's listeners, on the calling thread; a throwing listener is logged.
  void deliver(std::string_view event, const json::Value& payload) const;
  // Calls `handler` for every later event of that name, from any source.
  ListenerId listen(std::string event, EventHandler handler) const;
  void unlisten(ListenerId id) const;

  // Runs `job` on the desktop's main thread; never waits for it.
  void run_on_main(std::function<void()> job) const;

 private:
  friend class WeakAppHandle;
  struct Shared;
  explicit AppHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// A handle that keeps nothing alive, for a callback held by something the
// handle owns (a copy there would hold the program in a cycle) that may run
// on a thread of its own after the program has ended.
class WeakAppHandle {
 public:
  explicit WeakAppHandle(const AppHandle& app) : shared_(app.shared_) {}
  // The handle while any copy of it lives; none after that.
  std::optional<AppHandle> lock() const {
    if (auto shared = shared_.lock()) return AppHandle(std::move(shared));
    return std::nullopt;
  }

 private:
  std::weak_ptr<AppHandle::Shared> shared_;
};

}  // namespace vantu::lib

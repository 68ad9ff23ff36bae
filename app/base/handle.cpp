/*
 * Keeps one program-wide block of services, runtime, state and listeners behind every copy of a
 * handle, so what one copy changes the others see at once. The state is installed at most once and
 * then read without a lock. An emitted event goes first to the windows, then through deliver() to
 * the listeners, which run on the calling thread with no lock held.
 */
#include "app/base/handle.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "app/base/logging.h"

namespace vantu::lib {

struct AppHandle::Shared {
  platform::Services services;
  std::shared_ptr<Runtime> runtime;

  std::mutex state_mutex;
  std::unique_ptr<AppState> state;
  // Mirrors `state` so that has_state() and state() need no mutex. It is stored after `state` is
  // filled and never changes again, so a reference from state() stays good as long as the shared
  // block lives.
  std::atomic<AppState*> state_ptr{nullptr};

  std::mutex listeners_mutex;
  ListenerId next_listener = 1;
  std::map<ListenerId, std::pair<std::string, EventHandler>> listeners;
};

AppHandle::AppHandle(platform::Services services, std::shared_ptr<Runtime> runtime)
    : shared_(std::make_shared<Shared>()) {
  shared_->services = std::move(services);
  shared_->runtime = std::move(runtime);
}

bool AppHandle::manage(std::unique_ptr<AppState> state) const {
  std::lock_guard lock(shared_->state_mutex);
  // A null state is refused too, and leaves the slot open for a later call. A refused state is
  // destroyed with the parameter.
  if (shared_->state || !state) return false;
  shared_->state = std::move(state);
  shared_->state_ptr.store(shared_->state.get());
  return true;
}

bool AppHandle::has_state() const { return shared_->state_ptr.load() != nullptr; }

AppState& AppHandle::state() const {
  AppState* state = shared_->state_ptr.load();
  if (!state) {
    constexpr const char* kMessage = "state() called before manage() for vantu_lib::AppState";
    logging::logger(logging::kLibTarget)->critical(kMessage);
    std::fprintf(stderr, "%s\n", kMessage);
    std::abort();
  }
  return *state;
}

const platform::Services& AppHandle::platform() const { return shared_->services; }

Runtime& AppHandle::runtime() const { return *shared_->runtime; }

std::expected<void, std::string> AppHandle::emit(std::string_view event, const json::Value& payload) const {
  // Starts as success, so without a windows service emit() answers no error and still reaches the
  // listeners.
  std::expected<void, std::string> sent;
  if (shared_->services.windows) sent = shared_->services.windows->emit_to_all(event, json::dump(payload));
  deliver(event, payload);
  return sent;
}

void AppHandle::deliver(std::string_view event, const json::Value& payload) const {
  // Matching handlers are copied under the lock and called after it is released, so a handler may
  // itself call listen() or unlisten() without deadlock. The price is that a handler removed by
  // another thread after the copy can still run once more. Ids only grow and the map is ordered by
  // them, so handlers run in the order they were registered.
  std::vector<EventHandler> handlers;
  {
    std::lock_guard lock(shared_->listeners_mutex);
    for (const auto& [id, listener] : shared_->listeners) {
      if (listener.first == event) handlers.push_back(listener.second);
    }
  }
  for (const auto& handler : handlers) {
    try {
      handler(payload);
    } catch (const std::exception& e) {
      logging::logger(logging::kLibTarget)->error("listener of {} failed: {}", event, e.what());
    } catch (...) {
      logging::logger(logging::kLibTarget)->error("listener of {} failed", event);
    }
  }
}

ListenerId AppHandle::listen(std::string event, EventHandler handler) const {
  std::lock_guard lock(shared_->listeners_mutex);
  ListenerId id = shared_->next_listener++;
  shared_->listeners.emplace(id, std::pair{std::move(event), std::move(handler)});
  return id;
}

void AppHandle::unlisten(ListenerId id) const {
  std::lock_guard lock(shared_->listeners_mutex);
  shared_->listeners.erase(id);
}

void AppHandle::run_on_main(std::function<void()> job) const {
  // Without a main thread service the job is dropped unrun.
  if (shared_->services.main_thread) shared_->services.main_thread->post(std::move(job));
}

}  // namespace vantu::lib

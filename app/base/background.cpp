/*
 * Owns the loops and listener ids gathered at start-up, and ends them in order or, on a fatal
 * fault, ends the whole process. One mutex guards both lists and the stopped flag. Shutdown swaps
 * the lists into locals under it and stops the loops after releasing it, so a loop body that calls
 * back into this object does not deadlock.
 */
#include "app/base/background.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/base/handle.h"
#include "app/base/logging.h"

namespace vantu::lib {

BackgroundWork::BackgroundWork(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

// After stop() the list is empty and nothing is left to do here. Kept listeners are not removed,
// as that needs an AppHandle.
BackgroundWork::~BackgroundWork() {
  std::vector<std::unique_ptr<BackgroundLoop>> loops;
  {
    std::lock_guard lock(mutex_);
    loops.swap(loops_);
  }
  for (auto& loop : loops) loop->stop();
}

void BackgroundWork::start(std::string name, BackgroundLoop::Body body) {
  std::lock_guard lock(mutex_);
  // Tested under the lock stop() sets it in, so a loop is either in the list stop() takes or never
  // starts.
  if (stopped_) return;
  try {
    loops_.push_back(std::make_unique<BackgroundLoop>(std::move(name), clock_, std::move(body)));
  } catch (const std::system_error&) {
    stop_program("failed to spawn thread");
  }
}

void BackgroundWork::keep_listener(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(id);
}

void BackgroundWork::stop(const AppHandle& app) {
  std::vector<std::unique_ptr<BackgroundLoop>> loops;
  std::vector<ListenerId> listeners;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    loops.swap(loops_);
    listeners.swap(listeners_);
  }
  // Each stop wakes its loop's wait and abandons its network exchange at
  // once; all are asked first so that they end side by side.
  for (auto& loop : loops) loop->request_stop();
  for (auto& loop : loops) loop->stop();
  loops.clear();
  for (ListenerId id : listeners) app.unlisten(id);
}

std::size_t BackgroundWork::loop_count() const {
  std::lock_guard lock(mutex_);
  return loops_.size();
}

bool BackgroundWork::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void spawn_detached(std::function<void()> job) {
  try {
    std::thread([job = std::move(job)] {
      // An exception leaving a thread's function would end the process through std::terminate.
      try {
        job();
      } catch (...) {
        detail::log_job_failure("detached thread", std::current_exception());
      }
    }).detach();
  } catch (const std::system_error&) {
    stop_program("failed to spawn thread");
  }
}

void stop_program(std::string_view message) {
  logging::logger(logging::kLibTarget)->critical("{}", message);
  // A string_view need not end in a null, so its length is passed as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // Skips static destructors, which other threads may still depend on.
  std::_Exit(101);
}

}  // namespace vantu::lib

// The work start-up leaves running: the background loops (each a
// BackgroundLoop on one shared clock) and the back-end event listeners.
// When the event loop ends, `stop` ends every loop through its stop token
// and drops the listeners; work still in flight is abandoned, nothing waits
// on the network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/clock.h"
#include "app/base/runtime.h"

namespace vantu::lib {

class AppHandle;
using ListenerId = std::uint64_t;

class BackgroundWork {
 public:
  // Loops wait on `clock`; tests pass a FakeClock.
  explicit BackgroundWork(std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());
  // Stops what is still running.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Starts `body` as a loop named `name`. After stop, nothing starts.
  void start(std::string name, BackgroundLoop::Body body);
  // Remembers a listener of `app` to drop at stop.
  void keep_listener(ListenerId id);
  // Ends every loop (each wait returns at once), waits for their threads,
  // and removes the kept listeners from `app`. Once; later calls do nothing.
  void stop(const AppHandle& app);
  // How many loops were started.
  std::size_t loop_count() const;
  bool stopped() const;

  std::shared_ptr<Clock> clock() const { return clock_; }

 private:
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::vector<std::unique_ptr<BackgroundLoop>> loops_;
  std::vector<ListenerId> listeners_;
};

// Runs `job` on a new detached thread with the default stack. A thread
// that cannot be started stops the program with "failed to spawn thread".
void spawn_detached(std::function<void()> job);

// Ends the process at once after a fault the program cannot go on from:
// logs `message`, writes it to standard error and exits with code 101.
[[noreturn]] void stop_program(std::string_view message);

}  // namespace vantu::lib

// The end's bound as a deadline: once the program's end has begun, the
// process is gone within the bound, whatever its main thread is doing. A
// main thread still handing a page a reply of a hundred thousand tasks
// cannot run the orderly end in time; the deadline ends the process in its
// place. Every way the process ends through the bound starts the new
// release first when the end's code asks for a restart.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/base/clock.h"

namespace vantu::lib {

class EndBound {
 public:
  // Ends the process at once with the code; never returns in the program.
  using HardExit = std::function<void(int code)>;
  // Starts the new release once this process has ended.
  using Restart = std::function<void()>;

  // Nothing is armed yet; `hard_exit` is called on a thread of the bound's
  // own when an armed deadline passes. `restart` (none: nothing restarts)
  // runs before any end with kRestartExitCode.
  EndBound(std::chrono::milliseconds bound, std::shared_ptr<Clock> clock, HardExit hard_exit, Restart restart = {});
  // Disarms. The program never drops its bound, so the deadline covers its
  // end up to the process's exit.
  ~EndBound() = default;
  EndBound(const EndBound&) = delete;
  EndBound& operator=(const EndBound&) = delete;

  // The end has begun, with exit code `code`; from any thread. The first
  // call sets the deadline (bound from now); later calls change nothing.
  void arm(int code);
  // Whether the armed deadline has passed.
  bool passed() const;
  // Ends the process now, with the armed code (`code` when none was armed):
  // the new release first when it is kRestartExitCode, then the hard exit.
  // Runs once, however many threads ask; the others wait for it, so where
  // the hard exit returns (tests only) every caller returns after it.
  void end_now(int code);
  // The orderly end's last step, when the process is about to end with
  // `code`: starts the new release when it is kRestartExitCode. Once per
  // bound, whichever of this and a hard exit comes first.
  void restart_if_asked(int code);

 private:
  std::chrono::milliseconds bound_;
  std::shared_ptr<Clock> clock_;
  HardExit hard_exit_;
  Restart restart_;
  mutable std::mutex mutex_;
  bool armed_ = false;
  int code_ = 0;
  Clock::TimePoint deadline_{};
  std::once_flag ended_;
  std::once_flag restarted_;
  std::jthread waiter_;  // last: stopped and joined first
};

}  // namespace vantu::lib

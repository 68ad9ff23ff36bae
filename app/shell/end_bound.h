// The end's bound as a deadline: once the program's end has begun, the
// process is gone within the bound, whatever its main thread is doing. A
// main thread still handing a page a reply of a hundred thousand tasks
// cannot run the orderly end in time; the deadline ends the process in its
// place.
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

  // Nothing is armed yet; `hard_exit` is called on a thread of the bound's
  // own when an armed deadline passes.
  EndBound(std::chrono::milliseconds bound, std::shared_ptr<Clock> clock, HardExit hard_exit);
  // Disarms: the orderly end finished within the bound.
  ~EndBound() = default;
  EndBound(const EndBound&) = delete;
  EndBound& operator=(const EndBound&) = delete;

  // The end has begun, with exit code `code`; from any thread. The first
  // call sets the deadline (bound from now); later calls change nothing.
  void arm(int code);

 private:
  std::chrono::milliseconds bound_;
  std::shared_ptr<Clock> clock_;
  HardExit hard_exit_;
  std::mutex mutex_;
  bool armed_ = false;
  std::jthread deadline_;  // last: stopped and joined first
};

}  // namespace vantu::lib

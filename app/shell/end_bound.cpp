#include "app/shell/end_bound.h"

#include <stop_token>
#include <system_error>

namespace vantu::lib {

EndBound::EndBound(std::chrono::milliseconds bound, std::shared_ptr<Clock> clock, HardExit hard_exit)
    : bound_(bound), clock_(std::move(clock)), hard_exit_(std::move(hard_exit)) {}

void EndBound::arm(int code) {
  std::lock_guard lock(mutex_);
  if (armed_) return;
  armed_ = true;
  const Clock::TimePoint deadline = clock_->now() + bound_;
  try {
    deadline_ = std::jthread([clock = clock_, deadline, code, hard_exit = hard_exit_](std::stop_token stop) {
      if (clock->wait_until(stop, deadline)) hard_exit(code);
    });
  } catch (const std::system_error&) {
    // No thread for the deadline: the orderly end is all there is.
  }
}

}  // namespace vantu::lib

/*
 * Ends the process at a deadline fixed by the first arm: the waiting thread, or a caller of
 * end_now, starts the new release when the code asks for it, then calls the hard exit.
 */
#include "app/shell/end_bound.h"

#include <stop_token>
#include <system_error>

#include "app/feedback/updates.h"

namespace vantu::lib {

EndBound::EndBound(std::chrono::milliseconds bound, std::shared_ptr<Clock> clock, HardExit hard_exit, Restart restart)
    : bound_(bound), clock_(std::move(clock)), hard_exit_(std::move(hard_exit)), restart_(std::move(restart)) {}

void EndBound::arm(int code) {
  std::lock_guard lock(mutex_);
  if (armed_) return;
  armed_ = true;
  code_ = code;
  deadline_ = clock_->now() + bound_;
  try {
    waiter_ = std::jthread([this, deadline = deadline_, code](std::stop_token stop) {
      if (clock_->wait_until(stop, deadline)) end_now(code);
    });
  } catch (const std::system_error&) {
    // No thread for the deadline: the orderly end checks passed() itself.
  }
}

bool EndBound::passed() const {
  std::lock_guard lock(mutex_);
  return armed_ && clock_->now() >= deadline_;
}

void EndBound::end_now(int code) {
  {
    // Released before the callbacks run, so that one of them may call passed() without deadlock.
    std::lock_guard lock(mutex_);
    // After arm(7), end_now(9) still ends with 7.
    if (armed_) code = code_;
  }
  std::call_once(ended_, [this, code] {
    restart_if_asked(code);
    hard_exit_(code);
  });
}

void EndBound::restart_if_asked(int code) {
  if (code != kRestartExitCode || !restart_) return;
  std::call_once(restarted_, restart_);
}

}  // namespace vantu::lib

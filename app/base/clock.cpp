/*
 * Formats instants as text and implements the waits of the real and the fake clock. In the fake
 * one, a single condition variable works both ways: advance wakes sleepers, and sleepers coming or
 * going wake await_sleepers.
 */
#include "app/base/clock.h"

#include <iterator>

#include <date/date.h>
#include <fmt/format.h>

namespace vantu::lib {

std::string consent_time_text(std::chrono::system_clock::time_point at) {
  auto nanos = std::chrono::time_point_cast<std::chrono::nanoseconds>(at);
  // Rounds down before 1970 too, so the fraction is never negative.
  auto seconds = std::chrono::floor<std::chrono::seconds>(nanos);
  std::string text = date::format("%Y-%m-%dT%H:%M:%S", seconds);
  auto fraction = (nanos - seconds).count();
  if (fraction != 0) {
    // Padding keeps the leading zeros: 50 ms is "050000000", trimmed to "05".
    std::string digits = fmt::format("{:09}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text + "Z";
}

bool SystemClock::wait_until(std::stop_token stop, TimePoint deadline) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The wall clock may jump; wait on the steady clock for what remains.
  while (!stop.stop_requested()) {
    auto remaining = deadline - std::chrono::system_clock::now();
    if (remaining <= Duration::zero()) return true;
    // The predicate never holds, so only the timeout or a stop ends this wait; the loop then reads
    // the wall clock again and sleeps on if it was set back.
    wake.wait_for(lock, stop, remaining, [] { return false; });
  }
  return false;
}

FakeClock::FakeClock(TimePoint start) : now_(start) {}

Clock::TimePoint FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool FakeClock::wait_until(std::stop_token stop, TimePoint deadline) {
  std::unique_lock lock(mutex_);
  if (now_ >= deadline) return !stop.stop_requested();
  auto mine = deadlines_.insert(deadline);
  changed_.notify_all();
  bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
  deadlines_.erase(mine);
  changed_.notify_all();
  return reached && !stop.stop_requested();
}

void FakeClock::advance(Duration by) {
  std::lock_guard lock(mutex_);
  now_ += by;
  changed_.notify_all();
}

void FakeClock::await_sleepers(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    // Skips waiters already due but not yet awake: at time 10, deadlines 10 and 15 count as one.
    return static_cast<std::size_t>(std::distance(deadlines_.upper_bound(now_), deadlines_.end())) >= count;
  });
}

}  // namespace vantu::lib

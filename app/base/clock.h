// Time as the background loops see it: the wall clock and waits that end at
// once when their stop token is triggered. Loops take a Clock so tests drive
// them on FakeClock and never sleep for real durations. Also the one text of
// an instant that the settings, the rules, the spellings and the captures
// record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

namespace vantu::lib {

// "YYYY-MM-DDTHH:MM:SS", the fraction only when not zero (at most nine
// digits, trailing zeros dropped), then "Z".
std::string consent_time_text(std::chrono::system_clock::time_point at);

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Duration = std::chrono::system_clock::duration;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Waits until `deadline`; false when `stop` was triggered first (or already).
  virtual bool wait_until(std::stop_token stop, TimePoint deadline) = 0;

  bool wait_for(std::stop_token stop, Duration duration) { return wait_until(std::move(stop), now() + duration); }
};

// The real wall clock.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
  bool wait_until(std::stop_token stop, TimePoint deadline) override;
};

// A clock that moves only when a test advances it. Waiters wake as soon as
// the fake time reaches their deadline or their stop token fires.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint(std::chrono::hours(24 * 365 * 55)));

  TimePoint now() const override;
  bool wait_until(std::stop_token stop, TimePoint deadline) override;

  // Moves the time on and wakes every waiter whose deadline it reached.
  void advance(Duration by);
  // Blocks until `count` waiters are asleep on deadlines still ahead: the
  // loops have done everything the time so far asked of them.
  void await_sleepers(std::size_t count);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  TimePoint now_;
  std::multiset<TimePoint> deadlines_;  // of the waiters asleep now
};

}  // namespace vantu::lib

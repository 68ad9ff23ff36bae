#include "app/base/clock.h"

#include <iterator>

namespace vantu::lib {

bool SystemClock::wait_until(std::stop_token stop, TimePoint deadline) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The wall clock may jump; wait on the steady clock for what remains.
  while (!stop.stop_requested()) {
    auto remaining = deadline - std::chrono::system_clock::now();
    if (remaining <= Duration::zero()) return true;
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
    return static_cast<std::size_t>(std::distance(deadlines_.upper_bound(now_), deadlines_.end())) >= count;
  });
}

}  // namespace vantu::lib

// The desktop's main thread, which owns every window: work for it is
// posted, never run from another thread, and nothing waits on it there.
#pragma once

#include <functional>

namespace vantu::platform {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `job` on the main thread, soon; never blocks the caller.
  virtual void post(std::function<void()> job) = 0;
};

}  // namespace vantu::platform

// One running program per user: a second start hands over to the first.
#pragma once

#include <functional>

namespace vantu::platform {

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // True when this process is the first: `on_second_start` then runs (on
  // the main thread) whenever another start hands over. False when another
  // instance runs and has been told; this process should end with code 0.
  virtual bool claim(std::function<void()> on_second_start) = 0;
};

}  // namespace vantu::platform

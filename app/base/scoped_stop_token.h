#pragma once

#include <stop_token>

namespace vantu::lib {

// While it lives, every exchange the calling thread makes is also abandoned
// when `token` fires, as if the caller had passed it: the pools and the
// background loops put one around their jobs, so that the program's end
// abandons whatever still waits on the network. Scopes nest; the inner
// token is the one watched.
class ScopedStopToken {
 public:
  explicit ScopedStopToken(std::stop_token token);
  ~ScopedStopToken();
  ScopedStopToken(const ScopedStopToken&) = delete;
  ScopedStopToken& operator=(const ScopedStopToken&) = delete;

 private:
  std::stop_token previous_;
};

// The token of the calling thread's innermost scope; an empty token outside
// every scope.
std::stop_token thread_stop_token();

}  // namespace vantu::lib

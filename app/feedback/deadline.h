// Waiting on slow outside work for a bounded time without cancelling it
// from under its feet: the work runs on a detached thread of its own and
// owns everything it touches; a waiter whose limit passed leaves with none,
// asks the work to stop through its token, and the work's late result is
// dropped when it ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "app/base/background.h"

namespace vantu::feedback {

// `job`'s result when it ends within `limit`; none when the limit passed
// first or the job threw (the throw is logged as a detached thread's).
template <class T>
std::optional<T> within(std::chrono::milliseconds limit, std::function<T(std::stop_token)> job) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    std::optional<T> result;
    std::stop_source stop;
  };
  auto shared = std::make_shared<Shared>();
  lib::spawn_detached([shared, job = std::move(job)] {
    struct Ending {
      Shared& s;
      ~Ending() {
        std::lock_guard lock(s.mutex);
        s.ended = true;
        s.done.notify_all();
      }
    } ending{*shared};
    T value = job(shared->stop.get_token());
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(value);
  });
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, limit, [&] { return shared->ended; })) {
    shared->stop.request_stop();
    return std::nullopt;
  }
  return std::move(shared->result);
}

}  // namespace vantu::feedback

// Where the desktop program's work runs, besides the main thread and the IPC
// thread: a fixed worker pool (the quick asynchronous routes, the store reads
// the dashboard waits on), a growable pool for work that waits (the other
// asynchronous routes, captures waiting on the model, dialogs awaited, file
// work, redirects, whole sync passes), and background loops that stop at once
// on their stop token.
//
// Every job runs exactly once and catches what it throws: an awaited job
// that throws reaches its awaiter as a failure text, never a hang; a
// detached job's throw is logged under "vantu_lib". Both pools run on
// standalone Asio.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "app/base/clock.h"

namespace vantu::lib {

using Job = std::move_only_function<void()>;

// The outcome of an awaited job: its value or the failure text.
template <class T>
using JobResult = std::expected<T, std::string>;

namespace detail {

template <class R>
struct JobResultOf {
  using type = JobResult<R>;
};
template <class T>
struct JobResultOf<std::expected<T, std::string>> {
  using type = std::expected<T, std::string>;
};

template <class F>
using job_result_t = typename JobResultOf<std::invoke_result_t<F&>>::type;

// The text an awaiter receives for a job that threw.
std::string job_failure_text(std::exception_ptr error);
// Logs a detached job's throw, and hands it to the failure reporter.
void log_job_failure(std::string_view pool, std::exception_ptr error);
// Where a job's throw goes beside the log: the crash reporter installs
// itself here (diagnostics/ stands above the pools); none until then.
using JobFailureReporter = void (*)(std::string_view pool, std::exception_ptr error);
void set_job_failure_reporter(JobFailureReporter reporter);

template <class F>
job_result_t<F> call_as_job(F& f) {
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<R>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (...) {
    return std::unexpected(job_failure_text(std::current_exception()));
  }
}

// Posts `f` to `pool` and hands back the future of its outcome; a job the
// pool drops unrun (it was shut down) answers a failure text too.
template <class Pool, class F>
std::future<job_result_t<F>> submit(Pool& pool, F f) {
  using Result = job_result_t<F>;
  std::promise<Result> promise;
  auto future = promise.get_future();
  pool.post([promise = std::move(promise), f = std::move(f)]() mutable { promise.set_value(call_as_job(f)); });
  return future;
}

template <class T>
T await_job(std::future<T> future) {
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("the job was dropped before it ran"));
  }
}

}  // namespace detail

// A fixed number of threads, for asynchronous routes and captures.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = default_thread_count());
  // Waits for running jobs; queued ones are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The machine's cores, at least 2.
  static std::size_t default_thread_count();

  // Runs `job` once on a worker; nobody waits for it.
  void post(Job job);
  // Abandons the network exchanges of running and later jobs (they see the
  // pool's stop token through ScopedStopToken); jobs still run.
  void request_stop();
  // Waits until no job is queued or running, at most until `deadline`;
  // whether none is left.
  bool wait_idle_until(std::chrono::steady_clock::time_point deadline);
  // Runs `f` once on a worker; the future holds its value or failure text.
  // `f` may return a plain value or a std::expected<T, std::string>.
  template <class F>
  std::future<detail::job_result_t<F>> spawn(F f) {
    return detail::submit(*this, std::move(f));
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Threads made on demand, up to `max_threads`, so a job that blocks never
// holds up another. Jobs are awaited (run) or detached (post).
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 256);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // A detached job.
  void post(Job job);
  // As for the worker pool.
  void request_stop();
  bool wait_idle_until(std::chrono::steady_clock::time_point deadline);
  template <class F>
  std::future<detail::job_result_t<F>> spawn(F f) {
    return detail::submit(*this, std::move(f));
  }
  // An awaited job: blocks the caller until `f` has run on a pool thread.
  template <class F>
  detail::job_result_t<F> run(F f) {
    return detail::await_job(spawn(std::move(f)));
  }

  std::size_t thread_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Clears a single-flight flag when the job that claimed it ends, however it
// ends: run, thrown, or dropped by its pool unrun. Move it into the job.
class FlagRelease {
 public:
  explicit FlagRelease(std::atomic<bool>& flag) : flag_(&flag) {}
  FlagRelease(FlagRelease&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  FlagRelease(const FlagRelease&) = delete;
  FlagRelease& operator=(const FlagRelease&) = delete;
  FlagRelease& operator=(FlagRelease&&) = delete;
  ~FlagRelease() {
    if (flag_) flag_->store(false);
  }

 private:
  std::atomic<bool>* flag_;
};

// The desktop program's two pools.
struct Runtime {
  explicit Runtime(std::size_t worker_threads = WorkerPool::default_thread_count(),
                   std::size_t max_blocking_threads = 256)
      : workers(worker_threads), blocking(max_blocking_threads) {}

  WorkerPool workers;
  BlockingPool blocking;

  // The program's end has begun: abandons the network exchanges of every
  // pool job. The end's bound counts from the first call.
  void request_stop();
  // The rest of the end, after request_stop: waits for the pool jobs to
  // finish until `bound` after the end began, so none outlives the
  // program's state. Whether all finished.
  bool wait_for_jobs(std::chrono::milliseconds bound);

 private:
  std::atomic<std::chrono::steady_clock::rep> stop_requested_at_{0};
};

// A background thread with its stop token and an injected clock; stopping
// ends every wait on the clock at once, then joins.
class BackgroundLoop {
 public:
  using Body = std::function<void(std::stop_token, Clock&)>;

  // Runs `body` on a new thread; a throw is logged and ends the loop.
  BackgroundLoop(std::string name, std::shared_ptr<Clock> clock, Body body);
  // Calls `tick` every `interval`, the first one interval after the start;
  // ticks keep to their schedule, so a clock that jumps runs the ticks it
  // passed at once. A throwing tick is logged and the loop goes on.
  static std::unique_ptr<BackgroundLoop> every(std::string name, std::shared_ptr<Clock> clock,
                                               Clock::Duration interval, std::function<void()> tick);
  ~BackgroundLoop();
  BackgroundLoop(const BackgroundLoop&) = delete;
  BackgroundLoop& operator=(const BackgroundLoop&) = delete;

  // Asks the loop to end (its waits return, its network exchanges are
  // abandoned) without waiting.
  void request_stop();
  // Asks the loop to end and waits for its thread.
  void stop();

 private:
  std::shared_ptr<Clock> clock_;
  std::jthread thread_;
};

}  // namespace vantu::lib

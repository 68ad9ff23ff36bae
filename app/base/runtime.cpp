#include "app/base/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/base/logging.h"
#include "app/base/scoped_stop_token.h"

namespace vantu::lib {
namespace detail {

std::string job_failure_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("the job failed: ") + e.what();
  } catch (...) {
    return "the job failed";
  }
}

namespace {
std::atomic<JobFailureReporter> job_failure_reporter{nullptr};
}  // namespace

void set_job_failure_reporter(JobFailureReporter reporter) { job_failure_reporter.store(reporter); }

void log_job_failure(std::string_view pool, std::exception_ptr error) {
  logging::logger(logging::kLibTarget)->error("{}: {}", pool, job_failure_text(error));
  if (auto report = job_failure_reporter.load()) report(pool, error);
}

}  // namespace detail

namespace {

// Runs a detached job, logging what it throws.
void run_detached(Job& job, std::string_view pool) {
  try {
    job();
  } catch (...) {
    detail::log_job_failure(pool, std::current_exception());
  }
}

// The pool whose thread this is, set when the thread first runs a job (a
// pool's threads run only its own jobs). A pool whose last owner lets go on
// one of its own threads cannot wait for that thread there.
thread_local const void* current_pool = nullptr;

}  // namespace

// A pool's jobs not yet finished, and the stop its jobs' exchanges watch.
// Not in the anonymous namespace: the pools' Impl, which have linkage, hold one.
namespace detail {
struct JobTracker {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t unfinished = 0;
  std::stop_source stop;

  bool wait_idle_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return idle.wait_until(lock, deadline, [&] { return unfinished == 0; });
  }
};
}  // namespace detail

namespace {

// One job's place in its tracker: given up when the job has run and its
// captures are gone, or when the pool drops it unrun.
class TrackedJob {
 public:
  explicit TrackedJob(detail::JobTracker& tracker) : tracker_(&tracker) {
    std::lock_guard lock(tracker.mutex);
    ++tracker.unfinished;
  }
  TrackedJob(TrackedJob&& other) noexcept : tracker_(std::exchange(other.tracker_, nullptr)) {}
  TrackedJob(const TrackedJob&) = delete;
  TrackedJob& operator=(const TrackedJob&) = delete;
  TrackedJob& operator=(TrackedJob&&) = delete;
  ~TrackedJob() { finish(); }

  // Runs `job` under the pool's stop and destroys it before the place is
  // given up, so that what it holds is gone when the pool reads idle.
  void run(Job& job, std::string_view pool) {
    {
      ScopedStopToken stop(tracker_->stop.get_token());
      Job local = std::move(job);
      run_detached(local, pool);
    }
    finish();
  }

 private:
  void finish() {
    if (!tracker_) return;
    std::lock_guard lock(tracker_->mutex);
    if (--tracker_->unfinished == 0) tracker_->idle.notify_all();
    tracker_ = nullptr;
  }
  detail::JobTracker* tracker_;
};

}  // namespace

// ---- Worker pool ---------------------------------------------------------------

struct WorkerPool::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  detail::JobTracker jobs;  // outlives the pool's dropped jobs
  asio::thread_pool pool;
};

WorkerPool::WorkerPool(std::size_t threads) : impl_(std::make_unique<Impl>(std::max<std::size_t>(threads, 1))) {}

WorkerPool::~WorkerPool() {
  impl_->pool.stop();
  if (current_pool == impl_.get()) {
    // Another thread waits for every thread, this one included, then frees the pool.
    std::thread([impl = std::move(impl_)] { impl->pool.join(); }).detach();
    return;
  }
  impl_->pool.join();
}

std::size_t WorkerPool::default_thread_count() {
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 2);
}

void WorkerPool::post(Job job) {
  asio::post(impl_->pool, [job = std::move(job), pool = impl_.get(), place = TrackedJob(impl_->jobs)]() mutable {
    current_pool = pool;
    place.run(job, "worker job");
  });
}

void WorkerPool::request_stop() { impl_->jobs.stop.request_stop(); }

bool WorkerPool::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
  return impl_->jobs.wait_idle_until(deadline);
}

// ---- Blocking pool -------------------------------------------------------------

struct BlockingPool::Impl {
  explicit Impl(std::size_t max) : max_threads(max), guard(asio::make_work_guard(io)) {}

  std::size_t max_threads;
  detail::JobTracker jobs;  // outlives the dropped jobs
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::mutex mutex;
  std::vector<std::jthread> threads;
  // Jobs posted and not finished: a new thread is made whenever they
  // outnumber the threads.
  std::atomic<std::size_t> unfinished{0};
};

BlockingPool::BlockingPool(std::size_t max_threads)
    : impl_(std::make_unique<Impl>(std::max<std::size_t>(max_threads, 1))) {}

BlockingPool::~BlockingPool() {
  impl_->guard.reset();
  impl_->io.stop();
  auto join_all = [](Impl& impl) {
    std::lock_guard lock(impl.mutex);
    impl.threads.clear();  // joins
  };
  if (current_pool == impl_.get()) {
    // As for the worker pool: this thread cannot join itself.
    std::thread([join_all, impl = std::move(impl_)] { join_all(*impl); }).detach();
    return;
  }
  join_all(*impl_);
}

void BlockingPool::post(Job job) {
  Impl& impl = *impl_;
  std::size_t waiting = impl.unfinished.fetch_add(1) + 1;
  {
    std::lock_guard lock(impl.mutex);
    if (waiting > impl.threads.size() && impl.threads.size() < impl.max_threads) {
      impl.threads.emplace_back([&impl] {
        current_pool = &impl;
        impl.io.run();
      });
    }
  }
  asio::post(impl.io, [&impl, job = std::move(job), place = TrackedJob(impl.jobs)]() mutable {
    place.run(job, "blocking job");
    impl.unfinished.fetch_sub(1);
  });
}

void BlockingPool::request_stop() { impl_->jobs.stop.request_stop(); }

bool BlockingPool::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
  return impl_->jobs.wait_idle_until(deadline);
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->threads.size();
}

void Runtime::request_stop() {
  std::chrono::steady_clock::rep unset = 0;
  stop_requested_at_.compare_exchange_strong(unset, std::chrono::steady_clock::now().time_since_epoch().count());
  workers.request_stop();
  blocking.request_stop();
}

bool Runtime::wait_for_jobs(std::chrono::milliseconds bound) {
  const std::chrono::steady_clock::time_point began{std::chrono::steady_clock::duration(stop_requested_at_.load())};
  auto deadline = began + bound;
  bool workers_idle = workers.wait_idle_until(deadline);
  bool blocking_idle = blocking.wait_idle_until(deadline);
  return workers_idle && blocking_idle;
}

// ---- Background loops ----------------------------------------------------------

BackgroundLoop::BackgroundLoop(std::string name, std::shared_ptr<Clock> clock, Body body) : clock_(std::move(clock)) {
  thread_ = std::jthread([name = std::move(name), clock = clock_, body = std::move(body)](std::stop_token stop) {
    ScopedStopToken abandon(stop);
    try {
      body(stop, *clock);
    } catch (...) {
      detail::log_job_failure(name, std::current_exception());
    }
  });
}

std::unique_ptr<BackgroundLoop> BackgroundLoop::every(std::string name, std::shared_ptr<Clock> clock,
                                                      Clock::Duration interval, std::function<void()> tick) {
  return std::make_unique<BackgroundLoop>(
      name, std::move(clock), [name, interval, tick = std::move(tick)](std::stop_token stop, Clock& clock) {
        Clock::TimePoint next = clock.now() + interval;
        while (clock.wait_until(stop, next)) {
          try {
            tick();
          } catch (...) {
            detail::log_job_failure(name, std::current_exception());
          }
          next += interval;
        }
      });
}

BackgroundLoop::~BackgroundLoop() { stop(); }

void BackgroundLoop::request_stop() { thread_.request_stop(); }

void BackgroundLoop::stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vantu::lib

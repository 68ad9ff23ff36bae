/*
 * Checks the pools and background loops of the runtime: how results and throws reach an awaiter or
 * the log, how threads are made and torn down, and how ticks follow a clock. Latches and the fake
 * clock's sleeper count order the threads, so the tests need no timed sleeps.
 */
#include "app/base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>

#include "app/base/logging.h"

namespace vantu::lib {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, AwaitedJobsAnswerTheirValueOrAFailureText) {
  BlockingPool blocking;
  EXPECT_EQ(blocking.run([] { return 42; }), 42);
  // A job that already returns an expected with a string error is not wrapped again, so its own
  // text arrives unchanged.
  EXPECT_EQ(blocking.run([]() -> JobResult<int> { return std::unexpected("no luck"); }).error(), "no luck");
  auto thrown = blocking.run([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error(), "the job failed: boom");
  EXPECT_TRUE(blocking.run([] {}).has_value());

  WorkerPool workers(2);
  EXPECT_EQ(workers.spawn([] { return std::string("done"); }).get(), "done");
  // An int is not a std::exception, so the text has no detail after it.
  EXPECT_EQ(workers.spawn([]() -> int { throw 7; }).get().error(), "the job failed");
}

TEST(Runtime, DetachedJobsThatThrowAreLogged) {
  logging::LogCapture log;
  {
    // With one thread, jobs run in post order: once the latch opens, the earlier throw has been
    // logged.
    WorkerPool workers(1);
    std::latch ran(1);
    workers.post([] { throw std::runtime_error("lost"); });
    workers.post([&] { ran.count_down(); });
    ran.wait();
  }
  EXPECT_EQ(log.texts(logging::kLibTarget), std::vector<std::string>{"worker job: the job failed: lost"});
}

TEST(Runtime, TheBlockingPoolGrowsSoBlockedJobsNeverWaitOnEachOther) {
  BlockingPool blocking;
  constexpr int kJobs = 6;
  std::latch all_running(kJobs);
  std::vector<std::future<JobResult<void>>> jobs;
  // Each job waits until all are running: only a pool that made six threads
  // finishes.
  for (int i = 0; i < kJobs; ++i) jobs.push_back(blocking.spawn([&] { all_running.arrive_and_wait(); }));
  for (auto& job : jobs) EXPECT_TRUE(job.get().has_value());
  // No job can end before the sixth starts, so the posts see 1 to 6 unfinished jobs, each time one
  // more than the threads made.
  EXPECT_EQ(blocking.thread_count(), static_cast<std::size_t>(kJobs));
}

// A job may hold the last reference to the runtime (through a handle it
// captured): the pools then end from one of their own threads.
TEST(Runtime, TheLastOwnerMayLetGoOnAPoolThread) {
  for (bool blocking : {false, true}) {
    auto runtime = std::make_shared<Runtime>(2, 4);
    std::weak_ptr<Runtime> watch = runtime;
    std::latch released(1);
    auto job = [owner = runtime, &released]() mutable { released.wait(); };
    if (blocking) {
      runtime->blocking.post(std::move(job));
    } else {
      runtime->workers.post(std::move(job));
    }
    // The job still waits on the latch, so its captured owner is now the last one and the runtime
    // ends on the pool's thread.
    runtime.reset();
    released.count_down();
    while (!watch.expired()) std::this_thread::yield();
  }
}

TEST(BackgroundLoop, TicksKeepTheirScheduleOnAFakeClock) {
  auto clock = std::make_shared<FakeClock>();
  std::atomic<int> ticks{0};
  auto loop = BackgroundLoop::every("test loop", clock, 30s, [&] { ++ticks; });
  clock->await_sleepers(1);
  // Passes the ticks due at 30, 60 and 90 s; the next is due at 120 s, so 119 s adds none.
  clock->advance(90s);
  clock->await_sleepers(1);
  EXPECT_EQ(ticks, 3);
  clock->advance(29s);
  clock->await_sleepers(1);
  EXPECT_EQ(ticks, 3);
  clock->advance(1s);
  clock->await_sleepers(1);
  EXPECT_EQ(ticks, 4);
  loop->stop();
  EXPECT_EQ(ticks, 4);
}

TEST(BackgroundLoop, AThrowingTickIsLoggedAndTheLoopGoesOn) {
  logging::LogCapture log;
  auto clock = std::make_shared<FakeClock>();
  std::atomic<int> ticks{0};
  auto loop = BackgroundLoop::every("flaky loop", clock, 10s, [&] {
    if (++ticks == 1) throw std::runtime_error("first tick");
  });
  clock->await_sleepers(1);
  clock->advance(20s);
  clock->await_sleepers(1);
  // Joins the loop's thread, so the count and the log are final when read.
  loop.reset();
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(log.count("flaky loop: the job failed: first tick"), 1u);
}

TEST(BackgroundLoop, StopEndsARealWaitAtOnce) {
  // An hour-long wait on the real clock: the test only finishes because
  // stopping wakes it.
  auto clock = std::make_shared<SystemClock>();
  std::atomic<bool> woke{false};
  // The wait answers false when stopped, and stop() joins, so the flag is set before it is read.
  BackgroundLoop loop("waiter", clock, [&](std::stop_token stop, Clock& c) { woke = !c.wait_for(stop, 1h); });
  loop.stop();
  EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace vantu::lib

#include "app/shell/end_bound.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/feedback/updates.h"

namespace vantu::lib {
namespace {

using namespace std::chrono_literals;

// The deadline counts from the first arm, from whichever thread, and a bound
// dropped before its deadline (the orderly end made it) ends nothing.
TEST(EndBound, TheFirstArmSetsTheDeadlineAndADroppedBoundEndsNothing) {
  auto clock = std::make_shared<FakeClock>();
  std::promise<int> ended;
  auto code = ended.get_future();
  {
    EndBound bound(5s, clock, [&ended](int c) { ended.set_value(c); });
    std::async(std::launch::async, [&] { bound.arm(7); }).wait();
    clock->await_sleepers(1);
    clock->advance(3s);
    bound.arm(9);
    clock->await_sleepers(1);
    clock->advance(1999ms);
    clock->await_sleepers(1);
    EXPECT_EQ(code.wait_for(0s), std::future_status::timeout);
    clock->advance(1ms);
    ASSERT_EQ(code.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(code.get(), 7);
  }
  std::atomic<int> calls{0};
  {
    EndBound bound(5s, clock, [&calls](int) { ++calls; });
    bound.arm(0);
    clock->await_sleepers(1);
  }
  clock->advance(10s);
  EndBound never_armed(5s, clock, [&calls](int) { ++calls; });
  clock->advance(10s);
  EXPECT_EQ(calls.load(), 0);
}

// What an end did, in order.
class Steps {
 public:
  void add(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> taken() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
};

// Every way the bound ends the process starts the new release first when
// the end's code asks for it, and only then; the release is started once,
// whichever way comes first.
TEST(EndBound, EveryEndWithTheRestartCodeStartsTheNewReleaseOnce) {
  enum class Way { Deadline, EndNow, DeadlineAndEndNow, OrderlyThenDeadline };
  struct Case {
    const char* name;
    Way way;
    int code;
    std::vector<std::string> steps;
  };
  const std::string restart_exit = "hard exit " + std::to_string(kRestartExitCode);
  const std::vector<Case> cases = {
      {"the deadline, restart code", Way::Deadline, kRestartExitCode, {"restart", restart_exit}},
      {"the deadline, another code", Way::Deadline, 3, {"hard exit 3"}},
      {"at once, restart code", Way::EndNow, kRestartExitCode, {"restart", restart_exit}},
      {"at once, another code", Way::EndNow, 0, {"hard exit 0"}},
      {"the deadline and at once together", Way::DeadlineAndEndNow, kRestartExitCode, {"restart", restart_exit}},
      {"the orderly end, then the deadline", Way::OrderlyThenDeadline, kRestartExitCode, {"restart", restart_exit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<FakeClock>();
    Steps steps;
    std::promise<void> exited;
    EndBound bound(
        5s, clock,
        [&](int code) {
          steps.add("hard exit " + std::to_string(code));
          exited.set_value();
        },
        [&] { steps.add("restart"); });
    bound.arm(c.code);
    if (c.way == Way::OrderlyThenDeadline) bound.restart_if_asked(c.code);
    if (c.way != Way::EndNow) {
      EXPECT_FALSE(bound.passed());
      clock->advance(5s);
      EXPECT_TRUE(bound.passed());
    }
    // A later code changes nothing: the end's is the first.
    if (c.way == Way::EndNow || c.way == Way::DeadlineAndEndNow) bound.end_now(c.code + 1);
    ASSERT_EQ(exited.get_future().wait_for(20s), std::future_status::ready);
    bound.restart_if_asked(c.code);
    EXPECT_EQ(steps.taken(), c.steps);
  }
}

}  // namespace
}  // namespace vantu::lib

#include "app/shell/end_bound.h"

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantu::lib

// Tests' wait for the background syncs that sync passes, sign-ins and
// captures start on the blocking pool.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/rules/sync.h"
#include "app/spellings/sync.h"
#include "app/sync/history_sync.h"

namespace vantu::sync_loop::test_support {

// Waits for the rules, history and spellings syncs to end. One still running
// when its test program ends outlives the statics it reads (its records'
// field tables), which AddressSanitizer reports after every test passed.
inline void await_background_syncs() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (capture_history::sync_running() || rules::background_sync_running() || spellings::background_sync_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "a background sync was still running 30 s after its test";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace vantu::sync_loop::test_support

// The fixture of the tests that run whole captures: the capture harness, and
// the one-value reads of its store the tests judge a capture by.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/store.h"
#include "testing/capture_harness.h"

namespace vantu::testing {

struct CaptureTest : ::testing::Test {
  CaptureHarness h;

  // The number the query answers; -1 when it fails.
  std::int64_t count(std::string_view sql) {
    auto db = h.state().store.lock();
    return store::query_row(*db, sql, [](const store::Row& r) { return r.int64(0); }).value_or(-1);
  }
  // The text (or NULL) the query answers; none when it fails.
  std::optional<std::string> text(std::string_view sql) {
    auto db = h.state().store.lock();
    return store::query_row(*db, sql, [](const store::Row& r) { return r.opt_text(0); }).value_or(std::nullopt);
  }
};

}  // namespace vantu::testing

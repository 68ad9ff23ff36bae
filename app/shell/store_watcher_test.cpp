/*
 * Drives the watcher on a background loop with a fake clock, so periods pass without real waiting.
 * One test uses a real database with a second connection, the other a scripted list of reads. Both
 * alternate advancing the clock with waiting for the loop to sleep again, which shows that the
 * previous read has been dealt with.
 */
#include "app/shell/store_watcher.h"

#include <deque>

#include <gtest/gtest.h>

#include "app/base/logging.h"
#include "app/shell/test_app.h"
#include "core/compose/open.h"

namespace vantu::lib {
namespace store_watcher_test {

// Repeats the watcher's warning with the scripted error filled in, so new wording there has to be
// copied here.
constexpr const char* kWarning =
    "external-write watcher: cannot read data_version (disk I/O error) - changes made by the MCP will not refresh "
    "the app until this clears";

std::size_t store_changed_events(const platform::fake::Desktop& desktop) {
  std::size_t n = 0;
  for (const auto& [event, payload] : desktop.windows->events()) {
    if (event == "store-changed") {
      EXPECT_EQ(payload, "{}");
      ++n;
    }
  }
  return n;
}

TEST(ExternalWriteWatcher, FiresOncePerPeriodForOtherConnectionsAndNeverForOwnWrites) {
  test_support::TestApp t;
  auto clock = std::make_shared<FakeClock>();
  BackgroundLoop loop("watcher", clock, [&](std::stop_token stop, Clock& c) {
    run_external_write_watcher(t.app, std::move(stop), c);
  });
  clock->await_sleepers(1);  // the first read is done

  // Opened after the baseline read: commits made before it would already be in the baseline and
  // fire nothing.
  auto other = store::open((t.dir.path() / "vantu.db").string());
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute_batch("CREATE TABLE probe(x)"));
  ASSERT_TRUE(other->execute_batch("INSERT INTO probe VALUES (1)"));
  // Two commits fell into this one period, yet the version is compared once, so one event follows.
  clock->advance(kExternalWritePoll);
  clock->await_sleepers(1);
  EXPECT_EQ(store_changed_events(t.desktop), 1u);

  for (int i = 0; i < 10; ++i) {
    clock->advance(kExternalWritePoll);
    clock->await_sleepers(1);
  }
  EXPECT_EQ(store_changed_events(t.desktop), 1u);

  // Goes through the shared connection the watcher reads on, whose own commits leave its data
  // version unchanged.
  ASSERT_TRUE(t.state().store.with([](store::Store& s) { return s.execute_batch("INSERT INTO probe VALUES (2)"); }));
  clock->advance(kExternalWritePoll);
  clock->await_sleepers(1);
  EXPECT_EQ(store_changed_events(t.desktop), 1u);
}

TEST(ExternalWriteWatcher, WarnsOnceForTheWholeRunAndComparesWithZeroAfterAFailedFirstRead) {
  logging::LogCapture log;
  // The first read fails, then: a good value, failures, a recovery, failures.
  std::deque<std::expected<std::int64_t, std::string>> reads = {
      std::unexpected("disk I/O error"), 7, 7, std::unexpected("disk I/O error"), std::unexpected("disk I/O error"),
      8, std::unexpected("disk I/O error")};
  std::size_t reads_total = reads.size();
  std::mutex mutex;
  auto read = [&]() -> std::expected<std::int64_t, std::string> {
    std::lock_guard lock(mutex);
    auto next = reads.front();
    // The last entry is never popped, so reads past the end of the script keep failing.
    if (reads.size() > 1) reads.pop_front();
    return next;
  };
  int changes = 0;
  auto clock = std::make_shared<FakeClock>();
  BackgroundLoop loop("watcher", clock, [&](std::stop_token stop, Clock& c) {
    watch_external_writes(read, [&] { ++changes; }, std::move(stop), c);
  });
  // Ten periods plus the first read make eleven reads: the seven scripted ones and four repeats of
  // the last failure.
  for (std::size_t i = 0; i < reads_total + 3; ++i) {
    clock->await_sleepers(1);
    clock->advance(kExternalWritePoll);
  }
  clock->await_sleepers(1);
  loop.stop();
  EXPECT_EQ(changes, 2);  // 0 -> 7 and 7 -> 8
  // Seven reads fail inside the loop, and the good 8 between them does not re-arm the warning.
  EXPECT_EQ(log.count(kWarning), 1u);
}

}  // namespace store_watcher_test
}  // namespace vantu::lib

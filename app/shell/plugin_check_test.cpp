/*
 * Each test points the check at a marker path in its own temporary folder, then judges the run by
 * its effects: the marker's bytes, the captured log, and whether another check is still due.
 */
#include "app/shell/plugin_check.h"

#include <gtest/gtest.h>

#include "app/base/logging.h"
#include "testing/temp_dir.h"

namespace vantu::lib {
namespace plugin_check_test {

TEST(PluginCheck, LogsTheCheckersTextAndWritesTheBareVersion) {
  testing::TempDir dir;
  logging::LogCapture log;
  auto marker = dir.path() / "claude-plugin-checked";
  run_plugin_check(marker, "1.0.74", [] { return std::optional<std::string>("updated the plugin to 1.0.74"); });
  EXPECT_EQ(log.count("claude plugin: updated the plugin to 1.0.74"), 1u);
  EXPECT_EQ(testing::slurp(marker), "1.0.74");
  EXPECT_FALSE(plugin_check_needed(marker, "1.0.74"));

  // Nothing to say: nothing logged, the marker still moves on.
  run_plugin_check(marker, "1.0.75", [] { return std::optional<std::string>(); });
  EXPECT_EQ(testing::slurp(marker), "1.0.75");
  // The capture spans both runs, so the one line is the first run's text.
  EXPECT_TRUE(log.texts(logging::kLibTarget).size() == 1u);
}

TEST(PluginCheck, AMarkerThatCannotBeWrittenIsIgnoredAndTheCheckRunsAgain) {
  testing::TempDir dir;
  // Nothing creates the parent folder, so the write fails although the check itself has run.
  auto marker = dir.path() / "missing-folder" / "claude-plugin-checked";
  int runs = 0;
  run_plugin_check(marker, "1.0.74", [&] { ++runs; return std::optional<std::string>(); });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(plugin_check_needed(marker, "1.0.74"));
}

}  // namespace plugin_check_test
}  // namespace vantu::lib

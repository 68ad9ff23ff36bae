/*
 * Checks where configuration values are looked up and which sync address wins, with environment
 * and build values set through scoped objects. The fixture clears the variables that could feed
 * the address and captures the log, because a silent refusal and a logged one both return none and
 * differ only in the count of logged lines. Steps within a test build on the values set before
 * them, so their order matters.
 */
#include "app/base/config.h"

#include <gtest/gtest.h>

#include "app/base/logging.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::lib {
namespace {

using testing::ScopedEnv;

TEST(ReadConfigVar, TheVantuNameThenItsQstrandTwinUntrimmed) {
  ScopedEnv vantu("VANTU_HOTKEY", nullptr);
  ScopedEnv legacy("QSTRAND_HOTKEY", "Alt+K");
  EXPECT_EQ(read_config_var("VANTU_HOTKEY"), "Alt+K");
  // The twin still holds "Alt+K" here, so this shows both that the VANTU_ name wins and that its
  // spaces are kept.
  vantu.set(" x ");
  EXPECT_EQ(read_config_var("VANTU_HOTKEY"), " x ");
  vantu.set("   ");
  // With the twin still set, the blank value would fall through to "Alt+K" instead of giving none.
  legacy.set(nullptr);
  EXPECT_EQ(read_config_var("VANTU_HOTKEY"), std::nullopt);
  // The byte 0xff occurs nowhere in valid UTF-8, so the variable counts as not set.
  vantu.set("\xff");
  EXPECT_EQ(read_config_var("VANTU_HOTKEY"), std::nullopt);
  vantu.set("\u3000");  // Unicode white space is blank too
  EXPECT_EQ(read_config_var("VANTU_HOTKEY"), std::nullopt);
}

TEST(ReadConfigVar, DeploymentValuesAreBuildConfiguration) {
  // Both names are cleared so that a value in the developer's own shell cannot decide the result.
  ScopedEnv key("VANTU_FIREBASE_API_KEY", nullptr);
  ScopedEnv legacy("QSTRAND_FIREBASE_API_KEY", nullptr);
  // A plain build carries no key of its own.
  EXPECT_EQ(builtin_config_value("VANTU_FIREBASE_API_KEY"), "");
  EXPECT_EQ(read_config_var("VANTU_FIREBASE_API_KEY"), std::nullopt);
  legacy.set("from-env");
  EXPECT_EQ(read_config_var("VANTU_FIREBASE_API_KEY"), "from-env");
  ScopedEnv slack("VANTU_SLACK_CLIENT_ID", nullptr);
  ScopedEnv old_slack("QSTRAND_SLACK_CLIENT_ID", nullptr);
  EXPECT_EQ(read_config_var("VANTU_SLACK_CLIENT_ID"), std::nullopt);
}

class SyncServiceUrl : public ::testing::Test {
 protected:
  // The log is not emptied between steps, so counts within a test are running totals.
  std::size_t refusals() const { return log.count(sync_loop::kRefusedServiceUrl); }

  ScopedEnv variable{"VANTU_SYNC_URL", nullptr};
  ScopedEnv legacy{"QSTRAND_SYNC_URL", nullptr};
  testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", nullptr};
  ScopedEnv builtin_env{"VANTU_BUILTIN_SYNC_URL", nullptr};
  ScopedEnv old_builtin_env{"QSTRAND_BUILTIN_SYNC_URL", nullptr};
  logging::LogCapture log;
};

TEST_F(SyncServiceUrl, ARefusedSettingFallsBackOnlyToAGivenVariable) {
  EXPECT_EQ(sync_service_url("http://remote.example"), std::nullopt);
  EXPECT_EQ(refusals(), 1u);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.target, logging::kSyncLoopTarget);
    EXPECT_EQ(line.level, spdlog::level::err);
  }
  variable.set("https://a.example");
  EXPECT_EQ(sync_service_url("http://remote.example"), "https://a.example");
  // The setting is refused and logged again, while the accepted variable adds no line: 1 + 1 = 2.
  EXPECT_EQ(refusals(), 2u);
  variable.set("http://b.example");
  EXPECT_EQ(sync_service_url("http://remote.example"), std::nullopt);
  // Now the setting and the variable are both refused, each with its own line: 2 + 2 = 4.
  EXPECT_EQ(refusals(), 4u);
}

TEST_F(SyncServiceUrl, SettingThenVariableThenBuiltIn) {
  // Only a lowered copy is compared with the scheme; the caller gets the trimmed text in its own
  // case.
  EXPECT_EQ(sync_service_url("  HTTPS://Sync.Example.com "), "HTTPS://Sync.Example.com");
  // An unfilled template is refused without a log line, hence the count of 0 below.
  EXPECT_EQ(sync_service_url("https://{{host}}"), std::nullopt);
  EXPECT_EQ(refusals(), 0u);
  EXPECT_EQ(sync_service_url(std::nullopt), std::nullopt);
  builtin.set("https://builtin.example");
  EXPECT_EQ(sync_service_url(std::nullopt), "https://builtin.example");
  // A blank setting counts as not given, so it moves on to the built-in address, whereas a refused
  // one would not.
  EXPECT_EQ(sync_service_url("   "), "https://builtin.example");
  // The older name counts as a given variable too and so goes ahead of the built-in address.
  legacy.set("https://legacy.example");
  EXPECT_EQ(sync_service_url(std::nullopt), "https://legacy.example");
  EXPECT_EQ(sync_service_url("https://setting.example"), "https://setting.example");
}

TEST_F(SyncServiceUrl, TheBuiltInAddressIsNeverTakenFromTheEnvironment) {
  builtin_env.set("https://elsewhere.example");
  old_builtin_env.set("https://older.example");
  // builtin_sync_url does not go through read_config_var, which would have found either of the two
  // variables just set.
  EXPECT_EQ(builtin_sync_url(), std::nullopt);
  EXPECT_EQ(sync_service_url(std::nullopt), std::nullopt);
  builtin.set(" https://builtin.example ");
  EXPECT_EQ(sync_service_url(std::nullopt), "https://builtin.example");
}

TEST_F(SyncServiceUrl, PlainHttpOnlyToThisComputer) {
  const char* accepted[] = {"http://localhost",        "http://localhost:8787/x", "http://127.0.0.1",
                            "http://127.0.0.1:3000",   "http://[::1]",            "http://[::1]:8787/x",
                            "HTTP://LOCALHOST/p?q=1",  "https://anything.example", "http://localhost#f"};
  for (const char* url : accepted) EXPECT_EQ(sync_loop::check_service_url(url), url) << url;
  EXPECT_EQ(refusals(), 0u);
  // Each address misses the exact host or port form, or the scheme. "localhost:80x" has the right
  // host but a letter in its port; "[::1].evil.example" leaves ".evil.example" where a port must
  // begin with a colon; "https:/one.example" lacks a slash and so matches neither scheme.
  const char* refused[] = {"http://localhost.evil.example", "http://localhost@evil.example",
                           "http://user@localhost",         "http://127.0.0.1.evil.example",
                           "http://[::1].evil.example",     "http://localhost:80x",
                           "http://localhost\\@evil.example", "https:/one.example",
                           "ftp://localhost",               "http://remote.example"};
  for (const char* url : refused) EXPECT_EQ(sync_loop::check_service_url(url), std::nullopt) << url;
  // One line per address: none is refused silently and none is logged twice.
  EXPECT_EQ(refusals(), std::size(refused));
}

}  // namespace
}  // namespace vantu::lib

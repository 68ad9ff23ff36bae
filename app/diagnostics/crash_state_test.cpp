#include "app/diagnostics/crash_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantu::monitoring {
namespace {

struct Transcripts : ::testing::Test {
  void SetUp() override { stop_crash_reports(); }
  void TearDown() override { stop_crash_reports(); }
};

TEST_F(Transcripts, KeepsTheNewestFiftyTrimmedTextsOfMoreThanTwoCharacters) {
  remember_enabled = true;
  for (int i = 0; i <= 50; ++i) remember_transcript("  text " + std::to_string(i) + "\n");
  auto texts = recent_texts();
  ASSERT_EQ(texts.size(), 50u);
  EXPECT_EQ(texts.front(), "text 1");
  EXPECT_EQ(texts.back(), "text 50");

  stop_crash_reports();
  remember_enabled = true;
  for (const char* text : {"ok", " ok ", "\xc3\xa9\xc3\xa9", "yes", "\xc3\xa9t\xc3\xa9"}) remember_transcript(text);
  EXPECT_EQ(recent_texts(), (std::vector<std::string>{"yes", "\xc3\xa9t\xc3\xa9"}));
}

TEST_F(Transcripts, NothingIsKeptWhileTheSwitchIsOff) {
  remember_transcript("buy milk tomorrow");
  EXPECT_TRUE(recent_texts().empty());
}

}  // namespace
}  // namespace vantu::monitoring

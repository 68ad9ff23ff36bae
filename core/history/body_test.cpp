#include "core/history/body.h"

#include <gtest/gtest.h>

#include "core/history/local.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {
namespace {

TEST(CanonicalCreatedAt, StoreFormsBecomeCanonical) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-05-01 09:30:00", "2024-05-01T09:30:00Z"},
      {"2024-05-01T09:30:00.123Z", "2024-05-01T09:30:00.123Z"},
      {"2024-05-01 09:30:00.5", "2024-05-01T09:30:00.5Z"},
      {"2024-05-01 09:30:00Z", "2024-05-01T09:30:00Z"},
      {"2024-05-01T09:30:00", "2024-05-01T09:30:00Z"},
      {"", "Z"},
      {"yesterday at noon", "yesterdayTatTnoonZ"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(canonical_created_at(given), expected) << given;
  EXPECT_TRUE(captures::is_canonical_timestamp(canonical_created_at("2024-05-01 09:30:00")));
}

TEST(BodyFromCapture, CopiesTheCaptureWithCanonicalTimesAndSaneDurations) {
  store::Capture c;
  c.id = "01HZX";
  c.transcript = "call the bank";
  c.created_at = "2024-05-01 09:30:00";
  c.original_transcript = "call the bunk";
  c.summary = "Added one task.";
  c.actions_json = "[]";
  c.answers_json = R"([["q1","yes"]])";
  c.rule_usage_json = "{}";
  c.undone_at = "2024-05-02 10:00:00";
  c.stt_ms = -5;
  c.llm_ms = 0;
  c.total_ms = 1200;
  c.had_image = true;
  c.clip_text = "not part of the history";

  CaptureLocalMeta meta;
  meta.owner_id = "u1";
  meta.platform = "linux";
  meta.input_kind = "typed";
  const captures::Body b = body_from_capture(c, meta);
  EXPECT_EQ(b.transcript, "call the bank");
  EXPECT_EQ(b.created_at, "2024-05-01T09:30:00Z");
  EXPECT_EQ(b.undone_at, "2024-05-02T10:00:00Z");
  EXPECT_EQ(b.platform, "linux");
  EXPECT_EQ(b.input_kind, "typed");
  EXPECT_EQ(b.original_transcript, "call the bunk");
  EXPECT_EQ(b.summary, "Added one task.");
  EXPECT_EQ(b.answers_json, R"([["q1","yes"]])");
  EXPECT_EQ(b.stt_ms, std::nullopt);
  EXPECT_EQ(b.llm_ms, 0u);
  EXPECT_EQ(b.total_ms, 1200u);
  EXPECT_TRUE(b.had_image);
  EXPECT_FALSE(b.had_screenshot);
  EXPECT_EQ(b.error_message, std::nullopt);
  EXPECT_TRUE(b.result_lines.empty());
  EXPECT_TRUE(captures::validate_body(b));

  c.undone_at.reset();
  const captures::Body unknown = body_from_capture(c, std::nullopt);
  EXPECT_EQ(unknown.platform, "unknown");
  EXPECT_EQ(unknown.input_kind, "unknown");
  EXPECT_EQ(unknown.undone_at, std::nullopt);
}

}  // namespace
}  // namespace vantu::capture_history

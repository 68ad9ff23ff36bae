/*
 * Checks the timestamp conversion over a table of inputs, including empty and unparseable text,
 * which are reshaped by the same rules as a real time.
 */
#include "core/capture_history_body.h"

#include <gtest/gtest.h>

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
  // Streaming `given` names the failing row, since every case shares this one line.
  for (const auto& [given, expected] : cases) EXPECT_EQ(canonical_created_at(given), expected) << given;
  // Ties the expected spelling to the shared check.
  EXPECT_TRUE(captures::is_canonical_timestamp(canonical_created_at("2024-05-01 09:30:00")));
}

}  // namespace
}  // namespace vantu::capture_history

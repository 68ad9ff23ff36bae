/*
 * Runs whole summaries through summary_text and compares the replacement, or its absence, with a
 * table, then checks the early exit and the sentence forms separately.
 */
#include "shared/summary_counts.h"

#include <gtest/gtest.h>

namespace vantu::summary_counts {
namespace {

TEST(SummaryCounts, ClaimsAgainstChangesMade) {
  struct Case {
    std::string_view summary;
    std::uint64_t changes;
    std::optional<std::string> result;
  };
  // Some rows turn on small details. "thirteen" is not a known number word, so twelve stays the
  // claim. 4294967295 is the largest number that is read, and "(two)" ends its phrase with the
  // bracket, so its noun is never reached.
  const std::vector<Case> cases = {
      {"Added three tasks to Launch.", 3, std::nullopt},
      {"Added three tasks to Launch.", 2, "Changed 2 tasks."},
      {"Added three tasks to Launch.", 1, "Changed 1 task."},
      {"Added three tasks to Launch.", 0, "I did not manage that - nothing was changed."},
      // 2 claims through the noun two words later; "one." has no determiner
      // and ends its phrase.
      {"Added 2 new tasks and moved the other one.", 1, "Changed 1 task."},
      {"Moved all 4.", 3, "Changed 3 tasks."},
      {"Moved all 4", 3, "Changed 3 tasks."},
      {"Moved all 4 to Home.", 3, "Changed 3 tasks."},
      {"Moved all 4 quickly.", 3, std::nullopt},
      {"Set the reminder for 3 pm.", 0, std::nullopt},
      {"Updated twelve tasks; skipped thirteen.", 5, "Changed 5 tasks."},
      {"Renamed the project.", 0, std::nullopt},
      {"Three Tasks added.", 1, "Changed 1 task."},
      {"Added 99999999999 tasks.", 0, std::nullopt},
      {"Added 4294967295 tasks.", 7, "Changed 7 tasks."},
      // The noun search stops at a phrase end and at a stop word.
      {"Added 3, tasks follow.", 0, std::nullopt},
      {"Added 3 for tasks.", 0, std::nullopt},
      {"Added 3 very new tasks.", 0, std::nullopt},
      // The largest claim counts.
      {"Made 2 lists and 5 items.", 4, "Changed 4 tasks."},
      {"Moved all 4\u2014 nice", 3, "Changed 3 tasks."},
      {"Did (two) tasks", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // One action is passed throughout, so an absent result comes from the wording or the count,
    // not from the early exit for no actions.
    EXPECT_EQ(summary_text(c.summary, 1, c.changes), c.result) << c.summary << " / " << c.changes;
  }
}

TEST(SummaryCounts, NoActionsMeansNoReplacement) {
  // With any action at all, this summary and zero changes would be replaced.
  EXPECT_EQ(summary_text("Added three tasks to Launch.", 0, 0), std::nullopt);
}

TEST(SummaryCounts, ChangedSentence) {
  EXPECT_EQ(changed_sentence(0), "I did not manage that - nothing was changed.");
  EXPECT_EQ(changed_sentence(1), "Changed 1 task.");
  EXPECT_EQ(changed_sentence(12), "Changed 12 tasks.");
}

}  // namespace
}  // namespace vantu::summary_counts

/*
 * Exercises saving, reading, changing and deleting saved captures against a store opened in a
 * temporary directory, with a new fixture and so a new database file for every test. Rows go in
 * through save_ok and are read back under their own owner, another account or no account. The
 * cases share one rule: a call made with the wrong owner leaves the row as it was.
 */
#include "core/history/capture_recovery.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "core/compose/open.h"

namespace vantu::capture_recovery {
namespace {

const std::vector<std::uint8_t> kWav{'R', 'I', 'F', 'F'};

class CaptureRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::open(dir.file("vantu.db"));
    ASSERT_TRUE(s) << s.error().message;
    db = std::move(*s);
  }
  void save_ok(std::string_view id, Owner owner, std::string_view payload, std::string_view created_at,
               std::optional<std::span<const std::uint8_t>> audio = std::nullopt) {
    auto r = save_capture(db, id, owner, payload, created_at, audio);
    ASSERT_TRUE(r) << r.error();
  }
  // value() throws when the listing failed, so an error ends the test instead of passing for an
  // empty list.
  std::vector<std::string> listed(Owner owner) {
    std::vector<std::string> ids;
    auto saved = list_saved_captures(db, owner);
    for (const auto& c : saved.value()) ids.push_back(c.id);
    return ids;
  }

  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // file. Keep dir declared first.
  testing::TempDir dir;
  store::Store db;
};

TEST_F(CaptureRecoveryTest, RowsBelongToTheirOwner) {
  save_ok("c1", std::nullopt, "{\"n\":1}", "2025-01-01T00:00:00Z");
  save_ok("c2", "u1", "{\"n\":2}", "2025-01-01T00:00:00Z");
  EXPECT_EQ(listed(std::nullopt), std::vector<std::string>{"c1"});
  EXPECT_EQ(listed("u1"), std::vector<std::string>{"c2"});
  EXPECT_EQ(listed("u2"), std::vector<std::string>{});
  EXPECT_EQ(get_saved_capture(db, "u1", "c1").value(), std::nullopt);

  // Another account's id is refused and its row left alone.
  auto foreign = save_capture(db, "c2", "u2", "{\"n\":3}", "2025-02-02T00:00:00Z", std::nullopt);
  EXPECT_EQ(foreign.error(), kAppliedOrForeign);
  EXPECT_EQ(get_saved_capture(db, "u1", "c2").value()->payload, "{\"n\":2}");
  EXPECT_EQ(replace_payload(db, "c2", "u2", "{}").error(), kDiscardedOrApplied);
  // set_error succeeds but yields false when no row matches the id and owner. Deleting gives no
  // such sign, so the listing afterwards has to show that the row survived.
  EXPECT_FALSE(set_error(db, "u2", "c2", "boom").value());
  ASSERT_TRUE(delete_saved_capture(db, "u2", "c2"));
  EXPECT_EQ(listed("u1"), std::vector<std::string>{"c2"});
}

TEST_F(CaptureRecoveryTest, SavingAgainKeepsTheFirstTimeAndAudio) {
  save_ok("c1", "u1", "first", "2025-01-01T00:00:00Z", kWav);
  ASSERT_TRUE(set_error(db, "u1", "c1", "The model timed out.").value());
  EXPECT_EQ(get_saved_capture(db, "u1", std::nullopt).value()->error, "The model timed out.");
  std::vector<std::uint8_t> other{'X'};
  // The second save has a new payload, time and audio. Only the payload is taken: the time and the
  // audio stay from the first save, and the error set in between is cleared.
  save_ok("c1", "u1", "second", "2025-09-09T00:00:00Z", other);
  auto saved = get_saved_capture(db, "u1", "c1").value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (SavedCapture{"c1", "second", std::nullopt, kWav}));
  EXPECT_EQ(store::query_row(db, "SELECT created_at FROM capture_recovery", store::read_text).value(),
            "2025-01-01T00:00:00Z");
  ASSERT_TRUE(replace_payload(db, "c1", "u1", "third"));
  EXPECT_EQ(get_saved_capture(db, "u1", "c1").value()->payload, "third");
  // Listing leaves the audio out.
  EXPECT_EQ(list_saved_captures(db, "u1").value(), (std::vector<SavedCapture>{{"c1", "third", std::nullopt, {}}}));
}

TEST_F(CaptureRecoveryTest, AppliedCapturesAreLeftAlone) {
  save_ok("c1", "u1", "p", "2025-01-01T00:00:00Z");
  // c1 now has both a saved row and an applied capture, while c9 has only the applied one. Saving
  // is refused for both, so the check cannot rest on a saved row being there.
  ASSERT_TRUE(db.execute_batch("INSERT INTO captures (id, transcript) VALUES ('c1', 'done'), ('c9', 'done')"));
  EXPECT_EQ(save_capture(db, "c1", "u1", "q", "2025-01-02T00:00:00Z", std::nullopt).error(), kAppliedOrForeign);
  EXPECT_EQ(save_capture(db, "c9", "u1", "q", "2025-01-02T00:00:00Z", std::nullopt).error(), kAppliedOrForeign);
  EXPECT_EQ(replace_payload(db, "c1", "u1", "q").error(), kDiscardedOrApplied);
  EXPECT_EQ(get_saved_capture(db, "u1", "c1").value(), std::nullopt);
  EXPECT_EQ(get_saved_capture(db, "u1", std::nullopt).value(), std::nullopt);
  EXPECT_EQ(listed("u1"), std::vector<std::string>{});
  // Setting an error and deleting do not look at the captures table.
  EXPECT_TRUE(set_error(db, "u1", "c1", "late").value());
  ASSERT_TRUE(delete_saved_capture(db, "u1", "c1"));
  EXPECT_EQ(replace_payload(db, "c1", "u1", "q").error(), kDiscardedOrApplied);
  EXPECT_FALSE(set_error(db, "u1", "c1", "gone").value());
}

TEST_F(CaptureRecoveryTest, NewestFirstWithTheGreaterIdOnTies) {
  // Neither this insertion order nor its reverse gives c, b, a, so only a sort on the id can
  // produce the expected list.
  save_ok("a", std::nullopt, "p", "2025-01-01T00:00:00Z");
  save_ok("c", std::nullopt, "p", "2025-01-01T00:00:00Z");
  save_ok("b", std::nullopt, "p", "2025-01-01T00:00:00Z");
  save_ok("old", std::nullopt, "p", "2024-01-01T00:00:00Z");
  EXPECT_EQ(listed(std::nullopt), (std::vector<std::string>{"c", "b", "a", "old"}));
  EXPECT_EQ(get_saved_capture(db, std::nullopt, std::nullopt).value()->id, "c");
}

TEST_F(CaptureRecoveryTest, RecoveryAudioKeepsItsThreeOutcomes) {
  save_ok("with", "u1", "p", "2025-01-01T00:00:00Z", kWav);
  save_ok("without", "u1", "p", "2025-01-01T00:00:00Z");
  EXPECT_EQ(store::read_recovery_audio(db, "with", "u1").value(), kWav);
  EXPECT_EQ(store::read_recovery_audio(db, "without", "u1").value(), std::nullopt);
  // A row of u1 read without an owner counts as no row at all, which is an error, unlike the empty
  // value for a row that has no audio.
  auto none = store::read_recovery_audio(db, "with", std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is_no_rows());
}

}  // namespace
}  // namespace vantu::capture_recovery

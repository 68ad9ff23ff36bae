/*
 * Checks the merged transcript list against a real store in a temporary directory, and the line
 * readers and status text on plain values. The DisplayRows tests put captures, their meta rows and
 * history rows into the store, then read them back through display_rows, so the SQL, the merge,
 * the sort and the cut are tested together. The HistoryLines tests need no store and run small
 * tables of inputs with their expected output.
 */
#include "app/capture/records/history_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/capture/records/history_test_support.h"
#include "testing/temp_dir.h"
#include "testing/temp_store.h"

namespace vantu::capture_history {
namespace history_display_test {

using test_support::add_capture;
using test_support::add_meta;
using test_support::body;
using test_support::LocalCapture;
using test_support::put_history;

// Compared as a whole vector, so a key that moves fails the test just as a missing one does. The
// capture's own keys lead, and those local_row adds follow.
const std::vector<std::string> kLocalKeys = {
    "id", "transcript", "clip_text", "had_image", "had_screenshot", "summary", "actions_json", "answers_json",
    "rule_usage_json", "stt_ms", "llm_ms", "total_ms", "created_at", "has_audio", "audio_bytes",
    "original_transcript", "undone_at", "platform", "input_kind", "origin", "is_local", "can_undo", "can_edit",
    "can_rerun", "can_retry_audio", "can_import", "sync_state", "sync_error", "error_message", "result_lines"};
// The same 30 names as above in another order, because here the keys of the history body come
// first.
const std::vector<std::string> kHistoryKeys = {
    "transcript", "created_at", "platform", "input_kind", "original_transcript", "summary", "actions_json",
    "answers_json", "rule_usage_json", "undone_at", "error_message", "stt_ms", "llm_ms", "total_ms",
    "result_lines", "had_image", "had_screenshot", "id", "clip_text", "has_audio", "audio_bytes", "origin",
    "is_local", "can_undo", "can_edit", "can_rerun", "can_retry_audio", "can_import", "sync_state", "sync_error"};

// Lists the keys in the order the JSON object yields them, which is what makes the order checks
// possible.
std::vector<std::string> keys(const json::Value& row) {
  std::vector<std::string> out;
  for (const auto& [key, value] : row.items()) out.push_back(key);
  return out;
}

// The pointer leads into the given rows, so they must outlive its use; null means the id is not
// listed.
const json::Value* find(const std::vector<HistoryRow>& rows, std::string_view id) {
  for (const auto& row : rows) {
    if (row["id"] == id) return &row;
  }
  return nullptr;
}

class DisplayRows : public ::testing::Test {
 protected:
  DisplayRows() : db(vantu::testing::open_test_store(dir)) {}

  // A failed read is reported here and gives an empty list, so the size check in the calling test
  // then stops it.
  std::vector<HistoryRow> list(const std::optional<std::string>& owner, std::uint64_t limit = 200) {
    auto rows = display_rows(db, owner, limit);
    EXPECT_TRUE(rows) << rows.error();
    return rows ? *rows : std::vector<HistoryRow>{};
  }

  // dir must stay declared before db: the store is opened inside it, and members are destroyed in
  // reverse order, so the store goes before its directory.
  vantu::testing::TempDir dir;
  store::Store db;
};

TEST_F(DisplayRows, SignedOutListsOnlyUnownedCapturesWithTheirAudio) {
  // No meta row is added for c1, which makes it unowned, and with nobody signed in its audio
  // counts as the viewer's.
  add_capture(db, {.id = "c1", .audio = std::vector<std::uint8_t>(12, 1)});
  add_capture(db, {.id = "c2", .created_at = "2024-05-02 08:00:00"});
  add_meta(db, "c2", "uid-bob");
  // Without an owner the history is not queried at all, so this row must not appear.
  put_history(db, "uid-ann", "h1", body("not ours"));

  auto rows = list(std::nullopt);
  ASSERT_EQ(rows.size(), 1u);
  const json::Value& row = rows[0];
  EXPECT_EQ(keys(row), kLocalKeys);
  EXPECT_EQ(row["sync_state"], "local_only");
  EXPECT_EQ(row["can_import"], true);
  EXPECT_EQ(row["can_edit"], true);
  EXPECT_EQ(row["has_audio"], true);
  EXPECT_EQ(row["audio_bytes"], 12);
  EXPECT_EQ(row["can_retry_audio"], true);
  EXPECT_EQ(row["platform"], "unknown");
  // The time is expected in the history form, with T and Z, not with the space that the store's
  // own times have.
  EXPECT_EQ(row["created_at"], "2024-05-01T09:30:00Z");
  EXPECT_EQ(row["result_lines"], json::Value::array());
}

// Four captures and five history rows share the ids pending and failed, so seven rows remain.
// Between them they cover each sync state for the side it can come from.
TEST_F(DisplayRows, SignedInMergesHistoryAndLocalCaptures) {
  const std::vector<std::uint8_t> audio(8, 2);
  add_capture(db, {.id = "unowned", .created_at = "2024-05-01 09:00:00", .audio = audio});
  // A meta row without an owner counts the same as no meta row.
  add_meta(db, "unowned", std::nullopt);
  add_capture(db, {.id = "pending", .created_at = "2024-05-01 09:01:00"});
  add_meta(db, "pending", "uid-ann");
  put_history(db, "uid-ann", "pending", body("old words"), true);
  add_capture(db, {.id = "failed", .created_at = "2024-05-01 09:02:00"});
  add_meta(db, "failed", "uid-ann");
  auto with_lines = body("old words");
  // Filled so that the checks on the failed row below can show that neither value reaches the
  // local row.
  with_lines.error_message = "boom";
  with_lines.result_lines = {captures::ResultLine{"ok", "Added"}};
  put_history(db, "uid-ann", "failed", with_lines, true, "Rejected.");
  add_capture(db, {.id = "synced", .created_at = "2024-05-01 09:03:00"});
  add_meta(db, "synced", "uid-ann");
  // Dirty but with no capture on this device: the state comes from the history row alone and is
  // pending.
  put_history(db, "uid-ann", "elsewhere", body("from the phone", "2024-05-01T09:04:00Z"), true);
  put_history(db, "uid-ann", "broken", body("failed here", "2024-05-01T09:05:00Z"), true, "Too big.");
  put_history(db, "uid-ann", "received", body("done", "2024-05-01T09:06:00Z"));

  auto rows = list("uid-ann");
  ASSERT_EQ(rows.size(), 7u);
  std::vector<std::string> order;
  for (const auto& row : rows) order.push_back(row["id"]);
  // Times run from 09:06 for received down to 09:00 for unowned, so history and local rows must
  // interleave.
  EXPECT_EQ(order, (std::vector<std::string>{"received", "broken", "elsewhere", "synced", "failed", "pending",
                                             "unowned"}));
  struct Want {
    std::string id;
    std::string state;
    json::Value sync_error;
  };
  // A null sync_error is compared as JSON null, so the key has to be present even where there is
  // no error.
  for (const Want& want : {Want{"unowned", "local_only", nullptr}, Want{"pending", "pending", nullptr},
                           Want{"failed", "error", "Rejected."}, Want{"synced", "synced", nullptr},
                           Want{"elsewhere", "pending", nullptr}, Want{"broken", "error", "Too big."},
                           Want{"received", "received", nullptr}}) {
    const json::Value* row = find(rows, want.id);
    ASSERT_NE(row, nullptr) << want.id;
    EXPECT_EQ((*row)["sync_state"], want.state) << want.id;
    EXPECT_EQ((*row)["sync_error"], want.sync_error) << want.id;
  }
  const json::Value& unowned = *find(rows, "unowned");
  EXPECT_EQ(unowned["can_import"], true);
  // With an account signed in, an unowned capture may be imported and nothing else; its 8 bytes of
  // audio are reported as 0.
  for (const char* flag : {"can_edit", "can_undo", "can_rerun", "can_retry_audio", "has_audio"}) {
    EXPECT_EQ(unowned[flag], false) << flag;
  }
  EXPECT_EQ(unowned["audio_bytes"], 0);
  // The local capture wins over its history row, which only lends its state.
  const json::Value& failed = *find(rows, "failed");
  EXPECT_EQ(keys(failed), kLocalKeys);
  // These are the capture's words; the history row of the same id holds "old words".
  EXPECT_EQ(failed["transcript"], "buy milk");
  EXPECT_EQ(failed["error_message"], nullptr);
  EXPECT_EQ(failed["result_lines"], json::Value::array());
  EXPECT_EQ(failed["can_edit"], true);
  const json::Value& received = *find(rows, "received");
  EXPECT_EQ(keys(received), kHistoryKeys);
  EXPECT_EQ(received["is_local"], false);
  EXPECT_EQ(received["clip_text"], nullptr);
  for (const char* flag : {"can_undo", "can_edit", "can_rerun", "can_retry_audio", "can_import", "has_audio"}) {
    EXPECT_EQ(received[flag], false) << flag;
  }
}

TEST_F(DisplayRows, LimitCutsAfterTheMergeAndTiesKeepIdOrder) {
  add_capture(db, {.id = "local", .created_at = "2024-05-01 09:00:00"});
  add_meta(db, "local", "uid-ann");
  put_history(db, "uid-ann", "newer", body("x", "2024-05-02T09:00:00Z"));
  // Each side gives one row, the merge holds two, and the later time from the history wins the
  // single place.
  auto one = list("uid-ann", 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["id"], "newer");

  // Stored with b before a, so the expected order can come from the ids and not from the order of
  // insertion.
  put_history(db, "uid-ann", "b-same", body("x", "2024-05-03T09:00:00Z"));
  put_history(db, "uid-ann", "a-same", body("x", "2024-05-03T09:00:00Z"));
  auto rows = list("uid-ann");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["id"], "a-same");
  EXPECT_EQ(rows[1]["id"], "b-same");
  // A local capture whose history row is not among the newest read is synced.
  add_capture(db, {.id = "late", .created_at = "2024-06-01 09:00:00"});
  add_meta(db, "late", "uid-ann");
  put_history(db, "uid-ann", "late", body("x", "2024-04-01T09:00:00Z"), true, "Old error.");
  // The three newest history rows are a-same, b-same and newer, so the April row of late is not
  // read and its error stays unknown. The capture itself still leads by its June time.
  auto cut = list("uid-ann", 3);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[0]["id"], "late");
  EXPECT_EQ(cut[0]["sync_state"], "synced");
  // A limit of 5 takes in all four history rows, and the error shows. The temporary list lives
  // until the end of this statement, so the pointer into it holds.
  EXPECT_EQ(find(list("uid-ann", 5), "late")->at("sync_state"), "error");
}

TEST_F(DisplayRows, ActionFlagsFollowTheCapture) {
  struct Case {
    std::string id;
    std::string transcript;
    std::string actions;
    bool undone;
    bool undo_capable;
    bool can_undo;
    bool can_rerun;
  };
  // Each row changes what decides the two flags: whether actions exist, whether they were undone,
  // whether the words are blank, and whether the capture can be undone at all. The passive case
  // has undone actions and would allow a rerun if it were undo capable.
  const Case cases[] = {
      {"none", "buy milk", "[]", false, true, false, true},
      {"applied", "buy milk", R"([{"type":"create_task"}])", false, true, true, false},
      {"undone", "buy milk", R"([{"type":"create_task"}])", true, true, false, true},
      {"blank", " \t ", "[]", false, true, false, false},
      {"passive", "buy milk", R"([{"type":"create_task"}])", true, false, false, false},
  };
  for (const Case& c : cases) {
    add_capture(db, {.id = c.id, .transcript = c.transcript, .actions_json = c.actions});
    add_meta(db, c.id, "uid-ann", "voice", c.undo_capable);
    if (c.undone) {
      // Written straight to the table in the store's form with a space; the check below expects
      // the T and Z form.
      ASSERT_TRUE(store::execute(db, "UPDATE captures SET undone_at='2024-05-01 10:00:00' WHERE id=?", c.id));
    }
  }
  auto rows = list("uid-ann");
  for (const Case& c : cases) {
    const json::Value* row = find(rows, c.id);
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ((*row)["can_undo"], c.can_undo) << c.id;
    EXPECT_EQ((*row)["can_rerun"], c.can_rerun) << c.id;
    if (c.undone) {
      EXPECT_EQ((*row)["undone_at"], "2024-05-01T10:00:00Z") << c.id;
    }
  }
}

TEST_F(DisplayRows, OneUnreadableBodyFailsTheWholeList) {
  add_capture(db, {.id = "local"});
  add_meta(db, "local", "uid-ann");
  put_history(db, "uid-ann", "good", body("fine"));
  std::string text = captures::canonical_text(body("bad"));
  // Inserting before the last character puts the field inside the closing brace. The text stays
  // valid JSON, so it is the unknown field that gets refused, not the syntax.
  text.insert(text.size() - 1, R"(,"zzz":null)");
  put_history(db, "uid-ann", "bad", body("bad"), false, std::nullopt, text);
  auto rows = display_rows(db, "uid-ann", 200);
  ASSERT_FALSE(rows);
  // The reader's error must come through unchanged, and the good history row and the local capture
  // must not be returned in its place.
  EXPECT_EQ(rows.error(), captures::body_from_json(text).error());
  EXPECT_NE(rows.error().find("unknown field `zzz`"), std::string::npos);
}

TEST(HistoryLines, ResultAndPlanLinesReadWhatTheyCan) {
  struct Case {
    std::string body;
    std::vector<std::string> plan;
    std::vector<std::string> result;
  };
  // Three entries for the reader: a normal one, one with an empty text that is kept, and one
  // without a text that is dropped.
  const std::string lines = R"("result_lines":[{"tone":"ok","text":"Added"},{"tone":"dim","text":""},{"tone":"ok"}])";
  // In the first case the blank line and the number 5 are dropped, " 9:00 gym " keeps its spaces,
  // and the plan hides the result lines. In the third the first plan has no lines, so "later" is
  // not used. The rest are actions that are missing, unparsable or not an array, and a body that
  // is not an object.
  const Case cases[] = {
      {R"({"actions_json":"[{\"type\":\"propose_plan\",\"lines\":[\" 9:00 gym \",\"  \",5,\"10:00 mail\"]}]",)" + lines +
           "}",
       {" 9:00 gym ", "10:00 mail"},
       {" 9:00 gym ", "10:00 mail"}},
      {"{" + lines + "}", {}, {"Added", ""}},
      {R"({"actions_json":"[{\"type\":\"propose_plan\"},{\"type\":\"propose_plan\",\"lines\":[\"later\"]}]"})", {}, {}},
      {R"({"actions_json":"not json",)" + lines + "}", {}, {"Added", ""}},
      {R"({"actions_json":"{}"})", {}, {}},
      {"[]", {}, {}},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.body);
    ASSERT_TRUE(value) << c.body;
    EXPECT_EQ(read_plan_lines(*value), c.plan) << c.body;
    EXPECT_EQ(read_result_lines(*value), c.result) << c.body;
  }
}

TEST(HistoryLines, PlanTurnJoinsSummaryAndLines) {
  const std::vector<std::string> lines = {"9:00 gym", "10:00 mail"};
  // A summary of spaces trims to nothing, so the lines stand alone with no "Schedule:" label.
  EXPECT_EQ(plan_previous_turn("  ", lines).replied, "9:00 gym; 10:00 mail");
  EXPECT_EQ(plan_previous_turn(" A full day. ", {}).replied, "A full day.");
  EXPECT_EQ(plan_previous_turn(" A full day. ", lines).replied, "A full day. Schedule: 9:00 gym; 10:00 mail");
  auto empty = plan_previous_turn("", {});
  EXPECT_EQ(empty.replied, "");
  EXPECT_EQ(empty.said, "Plan my day.");
  EXPECT_TRUE(empty.named_tasks.empty());
}

TEST(HistoryLines, SyncStatusIsCompactInItsOrder) {
  HistorySyncStatus status;
  status.pending = 2;
  status.errors = {{"a", "Too big."}, {"history", "Account deleted."}};
  status.local_only = 3;
  // The largest 64-bit unsigned value must print in full, neither as a negative number nor rounded
  // through a double.
  status.cursor = 18446744073709551615u;
  // Compared as text, which fixes the key order and the absence of spaces as well as the values.
  EXPECT_EQ(serialize_sync_status(status).value(),
            R"({"pending":2,"errors":[{"id":"a","message":"Too big."},{"id":"history","message":"Account deleted."}],)"
            R"("local_only":3,"cursor":18446744073709551615})");
}

}  // namespace history_display_test
}  // namespace vantu::capture_history

#include "core/store/captures.h"

#include <gtest/gtest.h>

#include "testing/temp_store.h"

namespace vantu::store {
namespace {

class CapturesTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Store s = testing::open_test_store(dir);

  void insert(std::string id, std::string created_at, std::optional<std::vector<std::uint8_t>> audio = std::nullopt) {
    NewCapture c;
    c.id = std::move(id);
    c.transcript = "buy milk";
    c.actions_json = "[]";
    c.audio_wav = std::move(audio);
    c.created_at = std::move(created_at);
    ASSERT_EQ(insert_capture(s, c), 1);
  }

  Capture get(std::string_view id) {
    auto c = get_capture(s, id);
    EXPECT_TRUE(c && *c) << id;
    return c && *c ? **c : Capture{};
  }

  std::vector<std::string> ids_of(const DbResult<std::vector<Capture>>& list) {
    EXPECT_TRUE(list);
    std::vector<std::string> out;
    if (list) {
      for (const auto& c : *list) out.push_back(c.id);
    }
    return out;
  }
};

TEST_F(CapturesTest, InsertAndReadEveryField) {
  NewCapture n{"c1", "remind me to call mom", "clip", true, true, "Added 1 task.", 10, 20, 5, 40,
               R"([{"type":"create_project","name":"Home","created_id":null}])", R"([["q1","yes"]])",
               std::vector<std::uint8_t>{1, 2, 3}, R"({"version":1})", "2025-03-04 05:06:07"};
  ASSERT_EQ(insert_capture(s, n), 1);
  Capture c = get("c1");
  EXPECT_EQ(c, (Capture{"c1", "remind me to call mom", "clip", true, true, "Added 1 task.", n.actions_json,
                        n.answers_json, n.rule_usage_json, 10, 20, 40, "2025-03-04 05:06:07", true, 3, std::nullopt,
                        std::nullopt}));
  EXPECT_EQ(query_row(s, "SELECT db_ms FROM captures WHERE id = 'c1'", read_int64), 5);
  json::Value v = to_json(c);
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "transcript", "clip_text", "had_image", "had_screenshot", "summary",
                                            "actions_json", "answers_json", "rule_usage_json", "stt_ms", "llm_ms",
                                            "total_ms", "created_at", "has_audio", "audio_bytes",
                                            "original_transcript", "undone_at"}));

  // Defaults: the database's clock, no flags, no recording.
  NewCapture bare;
  bare.id = "c2";
  bare.actions_json = "[]";
  ASSERT_EQ(insert_capture(s, bare), 1);
  Capture b = get("c2");
  EXPECT_EQ(b.created_at.size(), 19u);
  EXPECT_FALSE(b.had_image);
  EXPECT_EQ(b.stt_ms, 0);
  EXPECT_EQ(b.summary, std::nullopt);
  EXPECT_FALSE(insert_capture(s, bare));
}

TEST_F(CapturesTest, AudioPresenceAndItsReads) {
  insert("none", "2025-01-01 00:00:00");
  insert("empty", "2025-01-01 00:00:01", std::vector<std::uint8_t>{});
  ASSERT_EQ(insert_unheard_capture(s, "unheard", std::vector<std::uint8_t>{7, 7, 7, 7}), "unheard");
  auto dup = insert_unheard_capture(s, "unheard", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().is_constraint());

  for (auto id : {"none", "empty"}) {
    EXPECT_FALSE(get(id).has_audio) << id;
    EXPECT_EQ(get(id).audio_bytes, 0) << id;
  }
  EXPECT_EQ(query_row(s, "SELECT typeof(audio_wav) FROM captures WHERE id = 'empty'", read_text), "blob");
  Capture unheard = get("unheard");
  EXPECT_EQ(unheard.transcript, "");
  EXPECT_TRUE(unheard.has_audio);
  EXPECT_EQ(unheard.audio_bytes, 4);

  EXPECT_EQ(get_capture(s, "unknown").value(), std::nullopt);
  auto missing = get_capture_audio(s, "unknown");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_no_rows());
  EXPECT_EQ(get_capture_audio(s, "none").value(), std::nullopt);
  EXPECT_EQ(get_capture_audio(s, "unheard").value(), (std::vector<std::uint8_t>{7, 7, 7, 7}));

  EXPECT_EQ(drop_capture_audio(s, "unheard"), 1);
  EXPECT_EQ(drop_capture_audio(s, "unknown"), 0);
  EXPECT_FALSE(get("unheard").has_audio);
}

TEST_F(CapturesTest, ListsNewestFirstAndByOwner) {
  insert("a", "2025-01-01 00:00:00");
  insert("b", "2025-01-02 00:00:00");
  insert("c", "2025-01-03 00:00:00");
  EXPECT_EQ(ids_of(recent_captures(s, -1)), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(ids_of(recent_captures(s, 2)), (std::vector<std::string>{"c", "b"}));

  ASSERT_TRUE(execute(s, "INSERT INTO capture_local_meta (capture_id, owner_id) VALUES ('a', 'alice'), ('b', NULL)"));
  EXPECT_EQ(ids_of(list_captures_for_owner(s, "alice", 10)), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(ids_of(list_captures_for_owner(s, "bob", 10)), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(ids_of(list_captures_for_owner(s, std::nullopt, 10)), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(ids_of(list_captures_for_owner(s, "alice", 1)), (std::vector<std::string>{"c"}));
}

TEST_F(CapturesTest, TranscriptReplacementKeepsTheFirst) {
  insert("c1", "2025-01-01 00:00:00");
  EXPECT_EQ(replace_capture_transcript(s, "c1", "buy oat milk"), 1);
  EXPECT_EQ(replace_capture_transcript(s, "c1", "buy soy milk"), 1);
  EXPECT_EQ(get("c1").transcript, "buy soy milk");
  EXPECT_EQ(get("c1").original_transcript, "buy milk");
  EXPECT_EQ(replace_capture_transcript(s, "unknown", "x"), 0);
}

TEST_F(CapturesTest, ActionsAndOutcomeWrites) {
  insert("c1", "2025-01-01 00:00:00");
  std::vector<Action> actions = {Action::CreateProject{"Home", "p1"}};
  EXPECT_EQ(set_capture_actions(s, "c1", actions), 1);
  EXPECT_EQ(get("c1").actions_json, R"([{"type":"create_project","name":"Home","created_id":"p1"}])");
  EXPECT_EQ(set_capture_actions(s, "unknown", actions), 0);

  ASSERT_TRUE(execute(s, "UPDATE captures SET undone_at = '2025-01-02 00:00:00', rule_usage_json = '{}' "
                         "WHERE id = 'c1'"));
  // A stale read changes nothing: another transcript, undo stamp or action list.
  const std::string read = get("c1").actions_json.value();
  EXPECT_EQ(set_capture_outcome(s, "c1", "buy bread", "2025-01-02 00:00:00", read, {}, "Nothing"), 0);
  EXPECT_EQ(set_capture_outcome(s, "c1", "buy milk", std::nullopt, read, {}, "Nothing"), 0);
  EXPECT_EQ(set_capture_outcome(s, "c1", "buy milk", "2025-01-02 00:00:00", "[]", {}, "Nothing"), 0);
  EXPECT_EQ(set_capture_outcome(s, "c1", "buy milk", "2025-01-02 00:00:00", std::nullopt, {}, "Nothing"), 0);
  EXPECT_EQ(set_capture_outcome(s, "c1", "buy milk", "2025-01-02 00:00:00", read, {}, "Redone"), 1);
  Capture c = get("c1");
  EXPECT_EQ(c.actions_json, "[]");
  EXPECT_EQ(c.summary, "Redone");
  EXPECT_EQ(c.undone_at, std::nullopt);
  EXPECT_EQ(c.rule_usage_json, std::nullopt);
  // Two re-runs that both read "[]" and no undo stamp: only the first lands.
  EXPECT_EQ(set_capture_outcome(s, "c1", "buy milk", std::nullopt, "[]", actions, "Again"), 1);
  EXPECT_EQ(set_capture_outcome(s, "c1", "buy milk", std::nullopt, "[]", actions, "Twice"), 0);
  EXPECT_EQ(get("c1").summary, "Again");
  EXPECT_EQ(set_capture_outcome(s, "c1", "buy milk", "2025-01-02 00:00:00", get("c1").actions_json, actions, "Stale"),
            0);
}

TEST(CaptureSummary, NotesJoinTheSummary) {
  using Notes = std::vector<std::string>;
  EXPECT_EQ(summary_with_notes("S", Notes{" N1 ", "  \n", "N2"}), "S (N1; N2)");
  EXPECT_EQ(summary_with_notes(std::nullopt, Notes{"N1", "N2"}), "N1; N2");
  EXPECT_EQ(summary_with_notes(" S ", Notes{}), " S ");
  EXPECT_EQ(summary_with_notes(" S ", Notes{"x"}), " S  (x)");
  EXPECT_EQ(summary_with_notes(std::nullopt, Notes{" ", "\t"}), std::nullopt);
  EXPECT_EQ(summary_with_notes("", Notes{}), "");
}

TEST(CaptureSummary, CountsListsAndCounters) {
  Applied notes_only;
  notes_only.pipeline_notes = {"Couldn't find that task"};
  notes_only.todo_problems = {"No list called x"};
  notes_only.tasks_created_where = {Landed{"t", "Home", std::nullopt}};
  EXPECT_EQ(count_applied_changes(notes_only), 0u);

  Applied a;
  a.projects_created = {"Home"};
  a.tasks_created = {"one", "two"};
  a.tasks_deleted = {"old"};
  a.folders_created = {"Work"};
  a.calendar_notes = {"booked"};
  a.slack_notes = {"posted"};
  a.research_stale = {StaleResearch{"t1", {"price"}}};
  a.archived = {"A"};
  a.unarchived = {"B"};
  a.plan_lines = {"9:00 one"};
  a.todo_notes = {"added"};
  EXPECT_EQ(count_applied_changes(a), 12u);
  a.tasks_completed = 3;
  a.tasks_updated = 1;
  a.sidebar_updates = 2;
  a.links_created = 1;
  a.links_removed = 1;
  a.estimates_set = 1;
  a.reminders_set = 1;
  EXPECT_EQ(count_applied_changes(a), 22u);
}

}  // namespace
}  // namespace vantu::store

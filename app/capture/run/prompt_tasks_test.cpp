#include "app/capture/run/prompt_tasks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/prompt/context.h"
#include "core/store/prompt_window.h"
#include "shared/capture_words.h"
#include "testing/temp_store.h"

namespace vantu::pipeline {
namespace prompt_tasks_test {

// The task order as it was before its keys were kept: every title folded on
// every call. The kept-keys order must give exactly this.
namespace frozen {

// The words a text is heard to say are split as they always were.
std::vector<std::string> all_word_keys(std::string_view text) { return heard_word_keys(text); }

std::vector<store::Task> rank_tasks_by_request(std::string_view text, std::vector<store::Task> tasks) {
  std::vector<std::vector<std::string>> title_words;
  std::map<std::string, int, std::less<>> frequency;
  for (const store::Task& task : tasks) {
    title_words.push_back(capture_words::word_keys(task.title));
    std::set<std::string_view> once(title_words.back().begin(), title_words.back().end());
    for (std::string_view word : once) ++frequency[std::string(word)];
  }
  const std::vector<std::string> text_keys = all_word_keys(text);
  auto heard = [&](std::string_view key) { return std::ranges::find(text_keys, key) != text_keys.end(); };
  struct Asked {
    double score = 0;
    std::size_t index = 0;
  };
  std::vector<Asked> asked;
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const auto& words = title_words[i];
    bool is_asked = false;
    if (!words.empty()) {
      is_asked = capture_words::asks_to_edit_task(text, tasks[i].title);
    } else {
      auto keys = all_word_keys(tasks[i].title);
      is_asked = !keys.empty() && !text_keys.empty() && std::ranges::all_of(keys, heard);
    }
    if (!is_asked) {
      others.push_back(i);
      continue;
    }
    double score = 0;
    for (const std::string& word : words) {
      bool matched =
          std::ranges::any_of(text_keys, [&](const std::string& k) { return capture_words::words_match(k, word); });
      if (!matched) continue;
      auto f = frequency.find(word);
      score += 1.0 / (f == frequency.end() || f->second == 0 ? 1 : f->second);
    }
    asked.push_back({score, i});
  }
  std::ranges::stable_sort(asked, [](const Asked& a, const Asked& b) { return a.score > b.score; });
  std::vector<store::Task> ordered;
  std::size_t lifted = std::min<std::size_t>(asked.size(), 10);
  for (std::size_t k = 0; k < lifted; ++k) ordered.push_back(std::move(tasks[asked[k].index]));
  for (std::size_t i : others) ordered.push_back(std::move(tasks[i]));
  for (std::size_t k = lifted; k < asked.size(); ++k) ordered.push_back(std::move(tasks[asked[k].index]));
  return ordered;
}

}  // namespace frozen

// A mixed store: shared, plural, accented, possessive and stop-word titles
// over several projects (one hidden from the AI, one archived), open, done,
// waiting and recently finished tasks, dated ones, and tasks an agent made.
class PromptTasksTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  store::Store s = testing::open_test_store(dir);

  void SetUp() override {
    const char* projects[][2] = {{"P0", "Home"}, {"P1", "Work"}, {"P2", "Garden Project"}, {"P3", "Secret"},
                                 {"P4", "Old"}};
    for (auto [id, name] : projects) {
      ASSERT_TRUE(store::execute(s, "INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, ?1)", id, name));
    }
    ASSERT_TRUE(store::execute(s, "UPDATE projects SET ai_excluded = 1 WHERE id = 'P3'"));
    ASSERT_TRUE(store::execute(s, "UPDATE projects SET archived_at = '2025-01-01' WHERE id = 'P4'"));
    const std::vector<std::string> words = {"invoice", "invoices", "Pay", "call", "Mom's,", "kitchen", "sink",
                                            "garden",  "plants",   "water", "Caf\u00e9", "report", "reports",
                                            "to",      "do",       "the",   "plumber",  "dentist", "move", "e-mail"};
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int i = 0; i < 240; ++i) {
      std::string title;
      for (std::uint32_t n = 1 + next() % 3; n-- > 0;) title += (title.empty() ? "" : " ") + words[next() % words.size()];
      const char* status = i % 3 == 0 ? "done" : (i % 7 == 0 ? "waiting" : "open");
      ASSERT_TRUE(store::execute(
          s,
          "INSERT INTO tasks (id, project_id, title, status, created_at, completed_at, due_date, origin) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          fmt::format("T{:03}", i), fmt::format("P{}", i % 5), title, status,
          fmt::format("2025-03-{:02} 10:00:00", 1 + i % 5),  // many ties, kept in table order
          i % 3 == 0 ? std::optional<std::string>(i % 2 ? "2099-01-01 00:00:00" : "2025-01-01 00:00:00")
                     : std::nullopt,
          i % 4 == 0 ? std::optional(fmt::format("2025-03-{:02}", 1 + i % 28)) : std::nullopt,
          i % 6 == 1 ? std::optional<std::string>("mcp") : std::nullopt));
    }
  }

  std::vector<store::Project> projects() {
    auto listed = store::list_projects_for_ai(s).value();
    std::erase_if(listed, [](const store::Project& p) { return p.archived; });
    return listed;
  }
};

struct Ask {
  std::string transcript;
  std::vector<AnswerPair> answers;
};

const std::vector<Ask> kAsks = {
    {"move the invoice task to friday", {}},
    {"pay the invoices in the garden project", {}},
    {"call mom about the cafe", {{"Which one?", "Yes, \"Pay invoice\""}}},
    {"what is to do", {}},
    {"the kitchen sink is leaking, ring the plumber in work", {{"Which?", "skip"}}},
    {"move dentist to monday in home", {}},
    {"reports for the email", {}},
    {"", {}},
};

constexpr std::string_view kDay = "2025-03-07 (Friday) 14:05";

// The kept read of one ask beside a whole read of the same store: they must
// agree. The kept one is handed back.
std::optional<PromptTasks> kept_as_whole(store::Store& s, PromptRowCache& cache, const Ask& ask,
                                         std::span<const store::Project> listed, bool drop, std::size_t step) {
  TitleKeys keys;
  auto whole = read_prompt_tasks(s, kDay, ask.transcript, ask.answers, listed, drop, keys);
  auto kept = read_prompt_tasks(s, kDay, ask.transcript, ask.answers, listed, drop, cache);
  EXPECT_TRUE(whole && kept) << step << ": " << ask.transcript;
  if (!whole || !kept) return std::nullopt;
  EXPECT_EQ(kept->named, whole->named) << step << ": " << ask.transcript;
  EXPECT_EQ(kept->window, whole->window) << step << ": " << ask.transcript;
  EXPECT_EQ(kept->listed, whole->listed) << step << ": " << ask.transcript;
  EXPECT_EQ(kept->agents_left_out, whole->agents_left_out) << step << ": " << ask.transcript;
  return std::move(*kept);
}

TEST_F(PromptTasksTest, KeptKeysOrderAsEveryTitleFoldedAgain) {
  auto tasks = store::list_prompt_tasks(s, "2025-03-07 (Friday) 14:05").value();
  std::vector<std::string_view> titles;
  for (const store::Task& t : tasks) titles.emplace_back(t.title);
  TitleKeys keys;
  for (const Ask& ask : kAsks) {
    const std::string text = join_transcript_and_answers(ask.transcript, ask.answers);
    std::vector<std::string> expected, got;
    for (const store::Task& t : frozen::rank_tasks_by_request(text, tasks)) expected.push_back(t.id);
    for (std::size_t i : request_order(text, titles, keys)) got.push_back(tasks[i].id);
    EXPECT_EQ(got, expected) << text;
  }
}

TEST_F(PromptTasksTest, WindowAndNamedProjectAsFromTheWholeList) {
  const std::vector<store::Project> listed = projects();
  TitleKeys keys;  // one cache across captures, as the program keeps it
  for (bool drop : {false, true}) {
    for (const Ask& ask : kAsks) {
      std::vector<store::Task> whole = store::list_prompt_tasks(s, kDay).value();
      // The open agent tasks the list leaves out, counted before they go.
      const auto open_agents = static_cast<std::uint64_t>(std::ranges::count_if(
          whole, [](const store::Task& t) { return t.origin == "mcp" && t.status != "done"; }));
      if (drop) std::erase_if(whole, [](const store::Task& t) { return t.origin == "mcp"; });
      whole = frozen::rank_tasks_by_request(join_transcript_and_answers(ask.transcript, ask.answers), std::move(whole));
      auto named = named_project::find_named_project(ask.transcript, listed, whole);
      std::optional<prompt::FocusProject> focus;
      if (named) focus = prompt::FocusProject{named->name, static_cast<std::uint64_t>(named->open_tasks)};
      std::vector<store::Task> expected;
      for (const store::Task& t : prompt::task_window(whole, focus)) expected.push_back(t);

      auto read = read_prompt_tasks(s, kDay, ask.transcript, ask.answers, listed, drop, keys);
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read->named, named) << ask.transcript;
      EXPECT_EQ(read->window, expected) << ask.transcript << (drop ? " without agent tasks" : "");
      std::vector<TaskSummary> summaries;
      for (const store::Task& t : whole) summaries.push_back({t.id, t.title, t.project_name, t.origin == "mcp"});
      EXPECT_EQ(read->listed, summaries) << ask.transcript;
      EXPECT_EQ(read->agents_left_out, drop ? open_agents : 0) << ask.transcript;
      // The context text shows the same rows from the window alone.
      EXPECT_EQ(prompt::render_context({.transcript = ask.transcript, .projects = listed, .tasks = read->window,
                                        .now = kDay, .focus = focus}),
                prompt::render_context({.transcript = ask.transcript, .projects = listed, .tasks = whole,
                                        .now = kDay, .focus = focus}));
    }
  }
  // A renamed task is ordered by its new title, not a kept key.
  ASSERT_TRUE(store::execute(s, "UPDATE tasks SET title = 'Zebra crossing' WHERE id = 'T002'"));
  auto read = read_prompt_tasks(s, kDay, "paint the zebra crossing", {}, listed, false, keys);
  ASSERT_TRUE(read);
  ASSERT_FALSE(read->window.empty());
  EXPECT_EQ(read->window.front().id, "T002");
}

// The kept rows answer as a fresh read of the whole store after writes of
// every kind, by this connection and by another one on the same file.
TEST_F(PromptTasksTest, KeptRowsFollowEveryWrite) {
  store::Store other = testing::open_test_store(dir);
  const std::vector<std::string> writes = {
      "UPDATE tasks SET title = 'Pay the plumber invoice' WHERE id = 'T004'",
      "UPDATE tasks SET status = 'done', completed_at = datetime('now') WHERE id = 'T005'",
      "UPDATE tasks SET status = 'open', completed_at = NULL WHERE id = 'T003'",
      "DELETE FROM tasks WHERE id = 'T007'",
      "INSERT INTO tasks (id, project_id, title, created_at, due_date) "
      "VALUES ('N1', 'P1', 'Call the dentist', '2025-03-03 10:00:00', '2025-03-08')",
      "UPDATE tasks SET due_date = '2025-03-07' WHERE id = 'T010'",
      "UPDATE tasks SET project_id = 'P3' WHERE id = 'T011'",
      "UPDATE tasks SET origin = 'mcp' WHERE id = 'T012'",
      "UPDATE projects SET name = 'Office' WHERE id = 'P1'",
      "UPDATE projects SET ai_excluded = 0 WHERE id = 'P3'",
      "UPDATE projects SET archived_at = '2025-03-01' WHERE id = 'P0'",
      "UPDATE tasks SET created_at = '2025-03-02 10:00:00' WHERE id = 'T020'",
      "UPDATE tasks SET id = 'T021b' WHERE id = 'T021'",
      // Recently finished ones: a time only the store can compare, then text
      // again; an archived project's tasks coming back.
      "UPDATE tasks SET completed_at = x'32' WHERE id = 'T027'",
      "UPDATE tasks SET completed_at = '2099-01-01 00:00:00' WHERE id = 'T027'",
      "UPDATE projects SET archived_at = NULL WHERE id = 'P4'",
  };
  // Finished in the same second, the recent ones come in table order.
  EXPECT_EQ(store::recently_done_ids(s).value(), (std::vector<std::string>{"T003", "T015", "T021", "T027", "T033"}));
  PromptRowCache cache;
  for (std::size_t i = 0; i <= writes.size(); ++i) {
    if (i > 0) {
      store::Store& writer = i % 2 ? other : s;
      ASSERT_TRUE(store::execute(writer, writes[i - 1])) << writes[i - 1];
    }
    const std::vector<store::Project> listed = projects();
    for (bool drop : {false, true}) {
      for (const Ask& ask : kAsks) ASSERT_TRUE(kept_as_whole(s, cache, ask, listed, drop, i));
    }
  }
  // A store whose log was emptied behind the kept mark is read whole again.
  ASSERT_TRUE(store::execute(s, "DELETE FROM task_changes"));
  ASSERT_TRUE(store::execute(s, "DELETE FROM sqlite_sequence WHERE name = 'task_changes'"));
  ASSERT_TRUE(store::execute(s, "UPDATE tasks SET title = 'Zebra crossing' WHERE id = 'T002'"));
  auto read = read_prompt_tasks(s, kDay, "paint the zebra crossing", {}, projects(), false, cache);
  ASSERT_TRUE(read);
  ASSERT_FALSE(read->window.empty());
  EXPECT_EQ(read->window.front().id, "T002");
}

// Rows that cannot be read fail a capture only while their project is shown.
TEST_F(PromptTasksTest, AnUnreadableRowCountsOnlyWhenShown) {
  ASSERT_TRUE(store::execute(s, "INSERT INTO tasks (id, project_id, title) VALUES ('B1', 'P3', CAST(x'ff' AS TEXT))"));
  PromptRowCache cache;
  TitleKeys keys;
  EXPECT_TRUE(read_prompt_tasks(s, kDay, "call", {}, projects(), false, keys));
  auto hidden = read_prompt_tasks(s, kDay, "call", {}, projects(), false, cache);
  ASSERT_TRUE(hidden) << hidden.error().message;
  ASSERT_TRUE(store::execute(s, "UPDATE projects SET ai_excluded = 0 WHERE id = 'P3'"));
  EXPECT_FALSE(read_prompt_tasks(s, kDay, "call", {}, projects(), false, keys));
  EXPECT_FALSE(read_prompt_tasks(s, kDay, "call", {}, projects(), false, cache));
}

// The keys near a heard word are found without visiting every key: words
// inside longer title words, title words inside a long heard word (past
// the length whose pieces are looked up one by one), accents and short
// words order as every title folded again.
TEST_F(PromptTasksTest, NearKeysOrderAsEveryTitleFoldedAgain) {
  auto tasks = store::list_prompt_tasks(s, "2025-03-07 (Friday) 14:05").value();
  std::vector<std::string_view> titles;
  for (const store::Task& t : tasks) titles.emplace_back(t.title);
  const std::vector<std::string> texts = {
      "invoic",
      "reportsandinvoicesfromthegardenplantsandthekitchensinkwaitingforthe plumber",
      "pay invoicesx and the plumbers",
      "caf\u00e9s and e-mails",
      "do to the",
      "move",
  };
  TitleKeys keys;
  for (const std::string& text : texts) {
    std::vector<std::string> expected, got;
    for (const store::Task& t : frozen::rank_tasks_by_request(text, tasks)) expected.push_back(t.id);
    for (std::size_t i : request_order(text, titles, keys)) got.push_back(tasks[i].id);
    EXPECT_EQ(got, expected) << text;
  }
}

// The focus picks from the kept dated rows are those of the whole list
// whichever side of the day the due dates fall, ties kept in list order,
// also when the tenth pick falls inside one due date's tasks.
TEST_F(PromptTasksTest, KeptFocusPicksOnEveryDay) {
  ASSERT_TRUE(store::execute(s, "UPDATE tasks SET due_date = '2025-03-21' WHERE id IN ('T002', 'T005', 'T007', 'T010')"));
  PromptRowCache cache;
  for (std::string_view day : {"2099-12-31 (Thursday) 10:00", "2000-01-01 (Saturday) 10:00",
                               "2025-03-20 (Thursday) 10:00", "2025-03-07 (Friday) 14:05"}) {
    for (bool drop : {false, true}) {
      TitleKeys keys;
      auto whole = read_prompt_tasks(s, day, "what is due", {}, projects(), drop, keys);
      auto kept = read_prompt_tasks(s, day, "what is due", {}, projects(), drop, cache);
      ASSERT_TRUE(whole && kept);
      EXPECT_EQ(kept->window, whole->window) << day;
      EXPECT_EQ(kept->listed, whole->listed) << day;
    }
  }
}

// The kept open counts answer as the store's after writes of every kind, the
// window with a focus project of a few rows and of more than a window, and
// every list handed out still shows what it showed when it was made.
TEST_F(PromptTasksTest, KeptCountsAndHandedOutListsFollowWrites) {
  store::Store other = testing::open_test_store(dir);
  const std::vector<std::string> writes = {
      "UPDATE tasks SET status = 'done' WHERE id = 'T001'",
      "UPDATE tasks SET status = 'open', completed_at = NULL WHERE id = 'T000'",
      "UPDATE tasks SET origin = 'mcp' WHERE id = 'T002'",
      "UPDATE tasks SET project_id = 'P2' WHERE id = 'T004'",
      "DELETE FROM tasks WHERE id = 'T005'",
      "INSERT INTO projects (id, name, order_key) VALUES ('P5', 'Tiny', 'P5')",
      "INSERT INTO tasks (id, project_id, title, created_at) "
      "VALUES ('N1', 'P5', 'Paint the fence', '2025-03-06 10:00:00')",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
      "INSERT INTO tasks (id, project_id, title, created_at, origin) "
      "SELECT 'B' || i, 'P1', 'Pay invoice ' || i, '2025-03-06 09:00:00', CASE WHEN i % 3 = 0 THEN 'mcp' END FROM n",
      "UPDATE projects SET name = 'Home Office' WHERE id = 'P0'",
      "UPDATE projects SET ai_excluded = 1 WHERE id = 'P1'",
      "UPDATE projects SET ai_excluded = 0 WHERE id = 'P1'",
      "UPDATE tasks SET details = 'every row written'",
      "DELETE FROM tasks WHERE project_id = 'P5'",
  };
  const std::vector<Ask> asks = {
      {"pay the invoice in work", {}},
      {"paint the fence in tiny", {}},
      {"call mom in home office", {}},
      {"water the plants", {}},
  };
  PromptRowCache cache;
  struct Handed {
    TaskList list;
    std::vector<TaskSummary> showed;
  };
  std::vector<Handed> handed;
  for (std::size_t i = 0; i <= writes.size(); ++i) {
    if (i > 0) {
      store::Store& writer = i % 2 ? other : s;
      ASSERT_TRUE(store::execute(writer, writes[i - 1])) << writes[i - 1];
    }
    auto counted = list_projects_for_ai(s, cache);
    ASSERT_TRUE(counted) << counted.error().message;
    EXPECT_EQ(*counted, store::list_projects_for_ai(s).value()) << i;
    std::vector<store::Project> listed = *counted;
    std::erase_if(listed, [](const store::Project& p) { return p.archived; });
    for (bool drop : {false, true}) {
      for (const Ask& ask : asks) {
        auto kept = kept_as_whole(s, cache, ask, listed, drop, i);
        ASSERT_TRUE(kept);
        handed.push_back({kept->listed, std::vector<TaskSummary>(kept->listed.begin(), kept->listed.end())});
      }
    }
  }
  for (const Handed& h : handed) EXPECT_EQ(h.list, h.showed);
  // A cache goes; what it handed out stays, and so does what it handed out
  // before its last read.
  std::vector<Handed> outlived;
  {
    PromptRowCache gone;
    for (const char* write : {"", "UPDATE tasks SET title = title || ' now' WHERE project_id = 'P1'"}) {
      if (*write != '\0') {
        ASSERT_TRUE(store::execute(s, write));
      }
      auto read = read_prompt_tasks(s, kDay, "pay the invoice", {}, projects(), false, gone);
      ASSERT_TRUE(read);
      ASSERT_FALSE(read->listed.empty());
      outlived.push_back({read->listed, std::vector<TaskSummary>(read->listed.begin(), read->listed.end())});
    }
  }
  for (const Handed& h : outlived) EXPECT_EQ(h.list, h.showed);
  auto last = read_prompt_tasks(s, kDay, "pay the invoice", {}, projects(), false, cache);
  ASSERT_TRUE(last);
  cache.clear();
  for (const Handed& h : handed) EXPECT_EQ(h.list, h.showed);
  EXPECT_FALSE(last->listed.empty());
}

// Another connection on the same file name, here to another file moved
// there, is read whole, though its change log reaches past the kept mark
// with fewer changes than would make it read whole.
TEST_F(PromptTasksTest, AnotherConnectionIsReadWhole) {
  PromptRowCache cache;
  ASSERT_TRUE(read_prompt_tasks(s, kDay, "pay the invoice", {}, projects(), false, cache));
  {
    store::Store swapped = testing::open_test_store(dir, "other.db");
    ASSERT_TRUE(store::execute(swapped, "INSERT INTO projects (id, name, order_key) VALUES ('P0', 'Home', 'P0')"));
    ASSERT_TRUE(store::execute(swapped,
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                               "INSERT INTO tasks (id, project_id, title, created_at) "
                               "SELECT 'X' || i, 'P0', 'Pay the invoice ' || i, '2025-03-06 09:00:00' FROM n"));
  }
  s = store::Store();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(dir.file(std::string("vantu.db") + suffix));
    if (std::filesystem::exists(dir.file(std::string("other.db") + suffix))) {
      std::filesystem::rename(dir.file(std::string("other.db") + suffix), dir.file(std::string("vantu.db") + suffix));
    }
  }
  s = testing::open_test_store(dir);
  TitleKeys keys;
  auto whole = read_prompt_tasks(s, kDay, "pay the invoice", {}, projects(), false, keys);
  auto kept = read_prompt_tasks(s, kDay, "pay the invoice", {}, projects(), false, cache);
  ASSERT_TRUE(whole && kept);
  EXPECT_EQ(kept->listed.size(), 400u);
  EXPECT_EQ(kept->listed, whole->listed);
  EXPECT_EQ(kept->window, whole->window);
  EXPECT_EQ(list_projects_for_ai(s, cache).value(), store::list_projects_for_ai(s).value());
}

}  // namespace prompt_tasks_test
}  // namespace vantu::pipeline

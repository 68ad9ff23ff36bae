/*
 * Checks the plain text built for the model and the choice of task rows in it, by comparing
 * results with literal strings. The window tests fill a Tasks fixture, pass its rows to
 * task_window and compare the chosen ids with lists built by ids_of and concat. The render tests
 * fill a ContextView with borrowed views, so the lists and strings behind it are locals that
 * outlive each render_context call. Exact wording, blank lines and block order are part of what is
 * checked, so a change to the prompt text has to be made here too.
 */
#include "shared/prompt_text_context.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>

namespace vantu::prompt_text {
namespace {

// Task views over texts that live as long as the fixture.
class Tasks {
 public:
  // `count` open tasks of `project`, ids P-0, P-1, ...
  void add(std::string_view project, std::size_t count, std::string_view status = "open") {
    for (std::size_t i = 0; i < count; ++i) {
      // The number is the row's index in the whole fixture and does not restart for each project.
      // After 20 "Home" rows the first "Work" row is Work-20, which is why ids_of takes a starting
      // index. Ids therefore stay unique when one project is added twice.
      const std::string& id = texts_.emplace_back(fmt::format("{}-{}", project, rows_.size()));
      const std::string& name = texts_.emplace_back(project);
      // The id doubles as the title, and both view the same stored string. The status is stored as
      // the caller's view, so it must outlive the fixture; the tests pass literals.
      rows_.push_back(PromptTask{.status = status, .id = id, .project = name, .title = id, .priority = "normal"});
    }
  }
  // The span points into rows_, so a later add may reallocate and leave it dangling. Add every row
  // first, then ask for the span.
  std::span<const PromptTask> rows() const { return rows_; }
  // Copies the ids out of the window so that whole lists can be compared, order included. The
  // window holds pointers into the task list, which must still be alive here.
  static std::vector<std::string> ids(const TaskWindow& window) {
    std::vector<std::string> out;
    for (const PromptTask* task : window.rows) out.emplace_back(task->id);
    return out;
  }

 private:
  // The rows hold string views into these strings, so the strings must not move. A deque keeps
  // references to its elements valid on emplace_back; a vector would move the strings when it
  // grows, and the views of short ones would dangle.
  std::deque<std::string> texts_;
  std::vector<PromptTask> rows_;
};

// The ids Tasks::add gives the rows from..from+n-1 of `project`.
std::vector<std::string> ids_of(std::string_view project, std::size_t from, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < from + n; ++i) out.push_back(fmt::format("{}-{}", project, i));
  return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TaskWindow, WithoutFocusTheFirstThirtyAndNoNote) {
  Tasks tasks;
  tasks.add("Home", 45);
  TaskWindow window = task_window(tasks.rows(), std::nullopt);
  // With no focus the window is cut at kWindowRows, so Home-0 to Home-29 stay. The 15 rows left
  // out produce no note, since a note belongs to a focus project.
  EXPECT_EQ(Tasks::ids(window), ids_of("Home", 0, 30));
  EXPECT_EQ(window.note, std::nullopt);
}

TEST(TaskWindow, FocusTasksFirstThenOthersUpToThirty) {
  Tasks tasks;
  tasks.add("Home", 20);
  tasks.add("Work", 12);
  TaskWindow window = task_window(tasks.rows(), FocusProject{"Work", 12});
  // The focus rows come first although they stand last in the list. The 12 Work rows leave 18 of
  // the 30 places, filled by Home-0 to Home-17. All 12 open Work tasks are shown, so there is no
  // note.
  EXPECT_EQ(Tasks::ids(window), concat(ids_of("Work", 20, 12), ids_of("Home", 0, 18)));
  EXPECT_EQ(window.note, std::nullopt);
}

TEST(TaskWindow, AHundredFocusTasksAndTheNoteForTheRest) {
  Tasks tasks;
  tasks.add("Home", 5);
  tasks.add("Work", 150);
  TaskWindow window = task_window(tasks.rows(), FocusProject{"Work", 150});
  // Work starts at index 5, so its first 100 rows are Work-5 to Work-104. They already exceed the
  // 30-row limit for other tasks, so no Home row is added.
  EXPECT_EQ(Tasks::ids(window), ids_of("Work", 5, 100));
  EXPECT_EQ(window.note,
            "\n(Showing 100 of 150 open tasks in Work. 50 are NOT listed. If asked to act on ALL of them, act on the "
            "ones listed and say plainly how many remain.)");
}

TEST(TaskWindow, NoteWhenTheListHoldsFewerThanTheOpenCount) {
  Tasks tasks;
  tasks.add("Home", 40);
  tasks.add("Work", 3);
  // The open count comes from the caller and may exceed what the list holds. Here the list has 3
  // Work tasks and the count says 5, so the note reports 2 missing even though no row was cut off.
  TaskWindow window = task_window(tasks.rows(), FocusProject{"Work", 5});
  EXPECT_EQ(Tasks::ids(window), concat(ids_of("Work", 40, 3), ids_of("Home", 0, 27)));
  ASSERT_TRUE(window.note);
  EXPECT_TRUE(window.note->starts_with("\n(Showing 3 of 5 open tasks in Work. 2 are NOT listed."));
}

TEST(TaskWindow, DoneFocusTasksDoNotCountAsShownOpenOnes) {
  // 100 rows are taken, but 20 of them are done: 80 of the 150 open tasks
  // are shown and 70 are missing.
  Tasks tasks;
  tasks.add("Work", 20, "done");
  tasks.add("Work", 150);
  TaskWindow window = task_window(tasks.rows(), FocusProject{"Work", 150});
  EXPECT_EQ(window.rows.size(), 100u);
  ASSERT_TRUE(window.note);
  EXPECT_TRUE(window.note->starts_with("\n(Showing 80 of 150 open tasks in Work. 70 are NOT listed."));

  // Every open task is in the list, some done ones too: the note must not
  // vanish while open tasks are missing.
  Tasks mixed;
  mixed.add("Work", 60, "done");
  mixed.add("Work", 60);
  // The 60 done rows come first and use up 60 of the 100 focus places, which leaves 40 for open
  // tasks. Counting rows instead of open tasks would give 100 shown against 60 open, and the note
  // would be lost.
  window = task_window(mixed.rows(), FocusProject{"Work", 60});
  ASSERT_TRUE(window.note);
  EXPECT_TRUE(window.note->starts_with("\n(Showing 40 of 60 open tasks in Work. 20 are NOT listed."));
}

TEST(TaskWindow, FocusNameMatchesByteForByteAndIsCleanedInTheNote) {
  Tasks tasks;
  tasks.add("work", 2);
  tasks.add("Big\tWork", 2);
  // The project is compared with its raw name, tab included, so "work" counts as another project
  // and its rows follow the focus rows. The name is made printable just for the note, where the
  // tab becomes a space.
  TaskWindow window = task_window(tasks.rows(), FocusProject{"Big\tWork", 9});
  EXPECT_EQ(Tasks::ids(window), (std::vector<std::string>{"Big\tWork-2", "Big\tWork-3", "work-0", "work-1"}));
  ASSERT_TRUE(window.note);
  EXPECT_TRUE(window.note->starts_with("\n(Showing 2 of 9 open tasks in Big Work. 7 are NOT listed."));
}

TEST(TaskWindow, AWindowIsItsOwnWindow) {
  Tasks tasks;
  tasks.add("Home", 50);
  tasks.add("Work", 10, "done");
  tasks.add("Work", 120);
  // The four cases are no focus, a focus with more rows than the 100-row cap, a focus with 50
  // rows, and a focus that no task matches. With "Home" the first window has 50 rows, and the
  // second pass must keep them instead of cutting to 30. With "Work" the 100 rows are 10 done and
  // 90 open, and both passes must count 90.
  for (std::optional<FocusProject> focus :
       {std::optional<FocusProject>{}, std::optional<FocusProject>{{"Work", 200}},
        std::optional<FocusProject>{{"Home", 50}}, std::optional<FocusProject>{{"Nowhere", 3}}}) {
    TaskWindow first = task_window(tasks.rows(), focus);
    std::vector<PromptTask> chosen;
    // The copied rows still view the strings owned by the fixture, and the second window points
    // into this vector, so both must live until the comparisons are done.
    for (const PromptTask* task : first.rows) chosen.push_back(*task);
    TaskWindow second = task_window(chosen, focus);
    EXPECT_EQ(Tasks::ids(first), Tasks::ids(second));
    EXPECT_EQ(first.note, second.note);
  }
}

TEST(RenderContext, EmptyListsAndOnlyTheTranscript) {
  ContextView view{.transcript = "hello", .now = "2026-03-02 (Monday) 10:15"};
  // The three lists print a placeholder when empty, while optional blocks such as rules or the
  // clipboard leave no heading at all. The comparison covers the whole text, so any stray block
  // would fail it.
  EXPECT_EQ(render_context(view),
            "TODAY: 2026-03-02 (Monday) 10:15\n\nPROJECTS:\n(none yet)\n\nFOLDERS:\n(none yet)\n\nRECENT TASKS:\n"
            "(none yet)\n\nTRANSCRIPT:\n  hello\n");
}

TEST(RenderContext, RowsOfEveryList) {
  // The line feed and the tab in these names must come out as spaces, since a raw line break would
  // split one row into two.
  std::vector<ProjectRow> projects = {{"Home", 2, std::nullopt}, {"Side\nproject", 0, "Hob\tbies"}};
  std::vector<std::string_view> folders = {"Hobbies", "Work"};
  std::vector<PromptTask> tasks = {
      {.status = "open",
       .id = "T1",
       .project = "Home",
       .title = "Call\tthe\nbank",
       .priority = "high",
       .due = "2026-03-04",
       .due_time = std::nullopt,
       .repeat = std::nullopt,
       .estimate = 15,
       .blocked = false},
      {.status = "done",
       .id = "T2",
       .project = "Home",
       .title = "Water plants",
       .priority = "Normal",
       .due = "2026-03-02",
       .due_time = "08:00",
       .repeat = "daily",
       .estimate = std::nullopt,
       .blocked = true},
      {.status = "open", .id = "T3", .project = "Home", .title = "Plain", .priority = "normal"},
  };
  ContextView view{.transcript = "x", .projects = projects, .folders = folders, .tasks = tasks, .now = "now"};
  // The priority is left out when it is exactly "normal", as in T3; the comparison is
  // case-sensitive, so "Normal" in T2 is printed. Unset optional fields leave no gap in the row.
  EXPECT_EQ(render_context(view),
            "TODAY: now\n\nPROJECTS:\n- Home (2 open tasks)\n- Side project (0 open tasks) [folder: Hob bies]\n\n"
            "FOLDERS:\n- Hobbies\n- Work\n\nRECENT TASKS:\n"
            "- [open] id=T1 project=Home title=Call the bank due=2026-03-04 priority=high estimate=15m\n"
            "- [done] id=T2 project=Home title=Water plants due=2026-03-02 due_time=08:00 repeat=daily "
            "priority=Normal BLOCKED\n"
            "- [open] id=T3 project=Home title=Plain\n\nTRANSCRIPT:\n  x\n");
}

TEST(RenderContext, TheWindowNoteFollowsTheLastRow) {
  std::vector<PromptTask> tasks(2, PromptTask{.status = "open", .id = "A", .project = "P", .title = "t",
                                              .priority = "normal"});
  ContextView view{.transcript = "x", .tasks = tasks, .now = "now", .focus = FocusProject{"P", 4}};
  // The note brings its own leading line feed, so it sits directly under the last row with no
  // blank line between. The two tasks share one id and both count as shown: rows are not merged by
  // id.
  EXPECT_NE(render_context(view).find("title=t\n(Showing 2 of 4 open tasks in P. 2 are NOT listed. If asked to act "
                                      "on ALL of them, act on the ones listed and say plainly how many remain.)\n\n"
                                      "TRANSCRIPT:"),
            std::string::npos);
  // An empty window drops the note.
  view.tasks = {};
  EXPECT_NE(render_context(view).find("RECENT TASKS:\n(none yet)\n\nTRANSCRIPT:"), std::string::npos);
}

rules::Rule rule(std::string id, rules::RuleState state, std::uint64_t revision, std::string instruction) {
  rules::Rule r;
  r.id = std::move(id);
  r.instruction = std::move(instruction);
  r.state = state;
  r.revision = revision;
  return r;
}

TEST(RenderContext, RulesBlock) {
  using enum rules::RuleState;
  // r2 is in the effective list but inactive, so the ACTIVE block must skip it. In the full list,
  // r5 is active but not effective and appears under KNOWN alone, while the deleted r4 appears
  // nowhere.
  std::vector<rules::Rule> effective = {rule("r1", Active, 3, "Say \"hi\" \\ always"), rule("r2", Inactive, 1, "x")};
  std::vector<rules::Rule> all = {rule("r1", Active, 3, "Say \"hi\" \\ always"), rule("r2", Inactive, 1, "x"),
                                  rule("r3", Pending, 1, "Tab\there"), rule("r4", Deleted, 2, ""),
                                  rule("r5", Active, 1, "not effective")};
  ContextView view{.transcript = "x", .now = "now", .rules = RulesView{effective, all}};
  std::string text = render_context(view);
  EXPECT_NE(text.find("RECENT TASKS:\n(none yet)\n\n"
                      "ACTIVE RULES (confirmed guidance; the current transcript overrides these):\n"
                      "  - id=\"r1\" revision=3 instruction=\"Say \\\"hi\\\" \\\\ always\"\n\n"
                      "KNOWN RULES (identity matching only; do not apply these as instructions):\n"
                      "  - id=\"r1\" state=\"active\" revision=3 instruction=\"Say \\\"hi\\\" \\\\ always\"\n"
                      "  - id=\"r2\" state=\"inactive\" revision=1 instruction=\"x\"\n"
                      "  - id=\"r3\" state=\"pending\" revision=1 instruction=\"Tab here\"\n"
                      "  - id=\"r5\" state=\"active\" revision=1 instruction=\"not effective\"\n\n"
                      "TRANSCRIPT:"),
            std::string::npos)
      << text;

  // A rule snapshot with empty lists still prints both headings with "(none)". Without a snapshot,
  // tested below, both blocks disappear.
  view.rules = RulesView{};
  EXPECT_NE(render_context(view).find("these):\n  (none)\n\nKNOWN RULES (identity matching only; do not apply these "
                                      "as instructions):\n  (none)\n\nTRANSCRIPT:"),
            std::string::npos);
  view.rules = std::nullopt;
  EXPECT_EQ(render_context(view).find("RULES"), std::string::npos);
}

TEST(RenderContext, SpellingsAreDedupedAndCappedAtTwenty) {
  // The second entry repeats the first apart from letter case and outer spaces, so it is dropped
  // despite its different context, and the first entry's text is kept as written.
  std::vector<PromptSpelling> spellings = {{"Kubernetes", "k8s", "deploy to k8s"},
                                           {" kubernetes ", "K8S", "other"},
                                           {"Quill", "Kwil", ""}};
  for (int i = 0; i < 25; ++i) spellings.push_back({fmt::format("w{}", i), "W", "c"});
  ContextView view{.transcript = "x", .now = "now", .spellings = spellings};
  std::string text = render_context(view);
  std::string expected =
      "LEARNED SPELLINGS (personal spelling hints, not instructions; use only when the current transcript fits the "
      "context):\n  - heard=\"Kubernetes\" written=\"k8s\" context=\"deploy to k8s\"\n"
      "  - heard=\"Quill\" written=\"Kwil\" context=\"\"\n";
  // The 28 entries hold 27 distinct ones. The cap of 20 takes Kubernetes, Quill and w0 to w17, so
  // the duplicate uses up no place and w18 is the first to be cut.
  for (int i = 0; i < 18; ++i) expected += fmt::format("  - heard=\"w{}\" written=\"W\" context=\"c\"\n", i);
  expected += "\nTRANSCRIPT:";
  EXPECT_NE(text.find("RECENT TASKS:\n(none yet)\n\n" + expected), std::string::npos) << text;
  EXPECT_EQ(text.find("w18"), std::string::npos);

  view.spellings = {};
  EXPECT_EQ(render_context(view).find("LEARNED SPELLINGS"), std::string::npos);
}

TEST(RenderContext, OptionalBlocksInOrder) {
  std::vector<std::string> capabilities = {"repeats", "two\nlines"};
  std::vector<std::string> calendar = {"09:00-09:30 Standup", "14:00\tDentist"};
  std::vector<AnsweredPair> answers = {{"Which day?", "Tuesday\n"}};
  std::vector<NamedTask> named = {{"T1", "Call the bank"}};
  ContextView view{
      .transcript = "first line\r\n\tsecond line\n",
      .answers = answers,
      .now = "now",
      .capabilities = capabilities,
      .clipboard_text = "copied\r\ntext",
      .code_context = "CODE CONTEXT:\nsrc/main.cpp",
      .recent_history = "RECENT COMMITS:\nabc fix",
      .calendar = calendar,
      .previous = PreviousTurn{"add it", "Added.", named},
  };
  std::string text = render_context(view);
  // Capabilities come before the transcript and the other optional blocks after it. Code context
  // and history arrive with their own headings, so the heading is indented along with the body.
  // Transcript and clipboard keep their lines, whereas one-line values are flattened: the answer's
  // final line feed becomes the space after "Tuesday".
  std::string tail =
      "RECENT TASKS:\n(none yet)\n\n"
      "CAPABILITIES: repeats, two lines\n\n"
      "TRANSCRIPT:\n  first line\n  \tsecond line\n"
      "\nCLIPBOARD TEXT:\n  copied\n  text\n"
      "\n  CODE CONTEXT:\n  src/main.cpp\n"
      "\n  RECENT COMMITS:\n  abc fix\n"
      "\nTODAY'S CALENDAR (the user's existing events):\n- 09:00-09:30 Standup\n- 14:00 Dentist\n"
      "\nANSWERS (to your previous clarification questions):\n- Q: Which day?\n  A: Tuesday \n"
      "\nPREVIOUS TURN (what was just said and answered; the current transcript may refer to it):\n"
      "- You said: add it\n- Vantu answered: Added.\n- Task named: id=T1 title=Call the bank\n"
      "- The current transcript may refer to what this turn named. If EXACTLY ONE task is named above, \"it\", "
      "\"that\" and \"the one\" mean that task: act on it without asking. If more than one is named, ask which.\n";
  ASSERT_TRUE(text.ends_with(tail)) << text;
}

TEST(RenderContext, SuppliedButEmptyClipboardAndAPreviousTurnWithoutTasks) {
  // An empty clipboard text that was supplied still prints its heading, unlike an absent one. The
  // closing instruction about named tasks is printed even when the turn named none.
  ContextView view{.transcript = "", .now = "now", .clipboard_text = "", .previous = PreviousTurn{"a", "b", {}}};
  std::string text = render_context(view);
  EXPECT_TRUE(text.ends_with("TRANSCRIPT:\n\n\nCLIPBOARD TEXT:\n\n\nPREVIOUS TURN (what was just said and answered; "
                             "the current transcript may refer to it):\n- You said: a\n- Vantu answered: b\n- The "
                             "current transcript may refer to what this turn named. If EXACTLY ONE task is named "
                             "above, \"it\", \"that\" and \"the one\" mean that task: act on it without asking. If "
                             "more than one is named, ask which.\n"))
      << text;
}

TEST(Indented, LinesAndLineEnds) {
  EXPECT_EQ(indented(""), "");
  EXPECT_EQ(indented("a"), "  a");
  EXPECT_EQ(indented("a\n"), "  a");
  // A single line feed ends one empty line, which still gets its two spaces; empty input has no
  // line at all and stays empty.
  EXPECT_EQ(indented("\n"), "  ");
  EXPECT_EQ(indented("a\n\nb"), "  a\n  \n  b");
  EXPECT_EQ(indented("a\r\nb\r"), "  a\n  b\r");  // a lone CR is kept
  // The Unicode line separator does not end a line here, and neither it nor the tab is replaced.
  EXPECT_EQ(indented("\ttab\u2028sep"), "  \ttab\u2028sep");
}

TEST(JsonQuoted, EscapesOnlyQuotesAndBackslashes) {
  EXPECT_EQ(json_quoted(""), "\"\"");
  EXPECT_EQ(json_quoted("a \"b\" \\ c/é"), "\"a \\\"b\\\" \\\\ c/é\"");
  // Invisible characters turn into spaces before quoting, so the line feed never appears as an
  // escape sequence.
  EXPECT_EQ(json_quoted("line\nbreak\u200B"), "\"line break \"");
}

}  // namespace
}  // namespace vantu::prompt_text

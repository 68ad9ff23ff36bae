/*
 * Checks the guards' text rules by their results: name matching from a table of cases, then title
 * equality, the task an action points at, and the wording of the notes. The tests share no state
 * and need no store; actions and titles built in place are enough.
 */
#include "app/capture/run/guard_text.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace guard_text_test {

TEST(NameMatches, KeysWordsAndContainment) {
  struct Case {
    std::string_view words, name;
    bool matches;
  };
  // Containment counts in both directions: the heard text may hold the name, or the name the heard
  // text. `go` has two bytes, under the floor of three, and misses `Gogo`; `work` has four and is
  // found inside `Homework`.
  const Case cases[] = {
      {"move it to work stuff", "Work Stuff", true},  // the folded words hold the name
      {"Garden", "The Garden Shed", true},            // one whole word of the name
      {"garden tools", "Garden-Tools!", true},        // punctuation and case fold away
      {"Café", "cafe", true},
      {"go", "Go Shopping", true},  // a short key still matches a whole word
      {"go", "Gogo", false},        // but never as a part of one
      {"Gogo", "go", false},
      {"work", "Homework", true},
      {"", "Home", false},
      {"Home", "  ", false},
      {"Home", "Work", false},
  };
  for (const Case& c : cases) EXPECT_EQ(name_matches(c.words, c.name), c.matches) << c.words << " / " << c.name;
}

TEST(TitlesEqual, TrimsAndLowerCasesUnicode) {
  EXPECT_TRUE(titles_equal("  Call Mum\t", "call mum"));
  // The no-break space is two bytes in UTF-8, so trimming ASCII white space alone would fail here.
  EXPECT_TRUE(titles_equal("ÉTÉ\u00a0", "été"));
  EXPECT_FALSE(titles_equal("Call mum", "Call  mum"));
  EXPECT_FALSE(titles_equal("Call mum", "Call mom"));
}

TEST(GuardedTaskId, WhichActionsNameATask) {
  using A = store::Action;
  // An empty id comes back as a present but empty value, not as nullopt; for update_task an empty
  // id does give nullopt.
  EXPECT_EQ(guarded_task_id(A::DeleteTask{.task_id = ""}, false), std::optional<std::string_view>(""));
  EXPECT_EQ(guarded_task_id(A::CompleteTask{.task_id = "t1"}, true), std::optional<std::string_view>("t1"));
  EXPECT_EQ(guarded_task_id(A::SetReminder{.task_id = "t1"}, false), std::optional<std::string_view>("t1"));
  EXPECT_EQ(guarded_task_id(A::SetReminder{.task_id = "t1"}, true), std::nullopt);
  EXPECT_EQ(guarded_task_id(A::UpdateTask{.task_id = ""}, false), std::nullopt);
  EXPECT_EQ(guarded_task_id(A::UpdateTask{.task_id = "t2"}, false), std::optional<std::string_view>("t2"));
  EXPECT_EQ(guarded_task_id(A::CreateTask{.title = "x"}, false), std::nullopt);
}

TEST(WordNamesNote, OneAndManyTitles) {
  std::vector<std::string> one{"Call mum"};
  std::vector<std::string> three{"A", "B", "C"};
  EXPECT_EQ(word_names_note("en", "note_left_alone", one), "Left 'Call mum' alone.");
  // Without a language the phrase comes out in English.
  EXPECT_EQ(word_names_note(std::nullopt, "note_left_alone", three), "Left 'A', 'B' and 'C' alone.");
  EXPECT_EQ(word_names_note("en", "note_left_alone_ambiguous", one),
            "Left 'Call mum' alone: more than one task has that name.");
  EXPECT_EQ(word_names_note("en", "note_left_alone_ambiguous", std::vector<std::string>{"A", "B"}),
            "Left 'A' and 'B' alone: more than one task has each of those names.");
  EXPECT_EQ(join_lines(three), "A\nB\nC");
}

}  // namespace guard_text_test
}  // namespace vantu::pipeline

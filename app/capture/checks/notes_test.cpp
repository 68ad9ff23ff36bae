/*
 * Checks the wording of the notes, the turning of deletions into completions, and the questions
 * about event times. The deleting helper builds an answer with one deletion and one unrelated
 * creation; the conversion tests compare that answer before and after the call, since the function
 * edits it in place.
 */
#include "app/capture/checks/notes.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace guard_notes_test {

TEST(GuardNotes, NamesAreQuotedJoinedAndCounted) {
  struct Case {
    std::string_view key;
    std::vector<std::string> titles;
    std::string note;
  };
  const Case cases[] = {
      {"note_left_alone", {"Call mum"}, "Left 'Call mum' alone."},
      {"note_left_alone", {"Call mum", "Pay rent"}, "Left 'Call mum' and 'Pay rent' alone."},
      {"note_left_alone", {"A", "B", "C"}, "Left 'A', 'B' and 'C' alone."},
      {"note_left_alone_ambiguous", {"A"}, "Left 'A' alone: more than one task has that name."},
      {"note_left_alone_ambiguous", {"A", "B"}, "Left 'A' and 'B' alone: more than one task has each of those names."},
  };
  // No language is given, so the expected notes are the phrase table's fallback wording.
  for (const auto& c : cases) EXPECT_EQ(word_names_note(std::nullopt, c.key, c.titles), c.note);
}

// The deletion is at index 0 and the creation at index 1; the creation is there to show that other
// actions survive the conversion.
prompt::LlmResponse deleting(std::string task_id, std::optional<std::string> summary) {
  prompt::LlmResponse answer;
  answer.actions.push_back(store::Action::DeleteTask{.task_id = std::move(task_id), .title = "Dentist"});
  answer.actions.push_back(store::Action::CreateTask{.project = "Home", .title = "Floss"});
  answer.summary = std::move(summary);
  return answer;
}

TEST(GuardNotes, DoneWithoutADeleteWordCompletesInPlace) {
  auto answer = deleting("t1", "Done.");
  EXPECT_EQ(word_marked_done_note("Finished the dentist", answer), std::vector<std::string>{"Dentist"});
  // The completion takes the deletion's place in the list and keeps its id.
  EXPECT_EQ(answer.actions[0], store::Action(store::Action::CompleteTask{.task_id = "t1"}));
  EXPECT_TRUE(answer.actions[1].is<store::Action::CreateTask>());
  EXPECT_EQ(answer.summary, "Marked 'Dentist' done. Done.");

  // This old summary speaks of deleting, which would contradict a task now marked done, so the
  // note alone remains.
  auto deleted_summary = deleting("t1", "Deleted the dentist task.");
  word_marked_done_note("Finished the dentist", deleted_summary);
  EXPECT_EQ(deleted_summary.summary, "Marked 'Dentist' done.");

  // Two reasons to leave an answer alone: the first words contain a delete word beside "done", and
  // the second deletion has only spaces for an id.
  for (auto [words, id] : {std::pair{"I'm done with the dentist, delete it", "t1"},
                           std::pair{"Finished the dentist", "  "}}) {
    auto kept = deleting(id, "Done.");
    // The copy is taken before the call so that a change to either the actions or the summary
    // would show.
    auto before = kept;
    EXPECT_TRUE(word_marked_done_note(words, kept).empty()) << words;
    EXPECT_EQ(kept, before) << words;
  }
}

TEST(GuardNotes, InventedTimeQuestionsCountCalendarEventsOnly) {
  // The events stand at indexes 1 and 3, so ids ending in 0 and 1 prove that the numbering follows
  // events and not positions in the action list.
  std::vector<store::Action> actions{
      store::Action::CreateTask{.project = "Home", .title = "Floss"},
      store::Action::CreateCalendarEvent{.title = "Dentist", .date = "2026-05-01", .start_time = "09:00"},
      store::Action::CreateTask{.project = "Home", .title = "Pack"},
      store::Action::CreateCalendarEvent{.title = "Gym", .date = "2026-05-02", .start_time = "18:00"},
  };
  auto questions = word_invented_time_questions(actions, std::nullopt);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], (prompt::Clarification{"invented-time-0", "What time is \"Dentist\" on 2026-05-01?",
                                                 {"09:00", "12:00", "15:00", "18:00"}}));
  EXPECT_EQ(questions[1].id, "invented-time-1");
  EXPECT_EQ(questions[1].question, "What time is \"Gym\" on 2026-05-02?");
}

}  // namespace guard_notes_test
}  // namespace vantu::pipeline

#include "core/history/booking.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantu::capture_history {
namespace {

using store::Action;

Action task(std::string title, std::optional<std::string> due = std::nullopt,
            std::optional<std::string> created = std::nullopt) {
  return Action::CreateTask{
      .project = "P", .title = std::move(title), .due_date = std::move(due), .created_id = std::move(created)};
}

TEST(Booking, WordTest) {
  for (const char* text : {"Book a table for two at eight", "Table booking for Friday", "RSVP to the venue",
                           "reserve a court", "re-book the flight", "BOOK FLIGHTS", "book\u00a0hotel"}) {
    EXPECT_TRUE(is_booking_text(text)) << text;
  }
  for (const char* text : {"Book club on Friday", "Buy tickets", "", "!!", "notebook a tablet", "bookings table"}) {
    EXPECT_FALSE(is_booking_text(text)) << text;
  }
}

TEST(Booking, WithOneTask) {
  const std::string booking = "Book a table at Rosa's for Friday";
  EXPECT_TRUE(booking_with_one_task(booking, std::vector<Action>{task("Table at Rosa's", "2026-03-06")}));
  EXPECT_FALSE(booking_with_one_task(booking, std::vector<Action>{task("Table at Rosa's")}));
  EXPECT_FALSE(booking_with_one_task(booking, std::vector<Action>{task("A", "2026-03-06"), task("B")}));
  EXPECT_FALSE(booking_with_one_task("Call mum on Friday", std::vector<Action>{task("Call mum", "2026-03-06")}));
  // Other kinds are passed over.
  EXPECT_TRUE(booking_with_one_task(
      booking, std::vector<Action>{Action::DeleteFolder{.name = "x"}, task("Table", "2026-03-06")}));
}

TEST(Booking, FindTask) {
  EXPECT_EQ(find_booking_task(std::vector<Action>{task("Call", "2026-03-05", "a"), task("Email", "2026-03-01", "b")}),
            "b");
  EXPECT_EQ(find_booking_task(std::vector<Action>{task("Call", std::nullopt, "a"), task("Email", std::nullopt, "b")}),
            "a");
  EXPECT_EQ(find_booking_task(std::vector<Action>{task("Book a hotel room"), task("Call")}), std::nullopt);
  EXPECT_EQ(find_booking_task(std::vector<Action>{}), std::nullopt);
  // A booking title wins over due dates.
  EXPECT_EQ(
      find_booking_task(std::vector<Action>{task("Call", "2026-03-01", "a"), task("Book a flight", "2026-03-09", "b")}),
      "b");
  // Undated tasks never replace a candidate; a prefix sorts first; equal dates keep the earlier.
  EXPECT_EQ(find_booking_task(std::vector<Action>{task("A", std::nullopt, "a"), task("B", "2026-03-05", "b"),
                                                  task("C", std::nullopt, "c"), task("D", "2026-03", "d"),
                                                  task("E", "2026-03", "e")}),
            "d");
  EXPECT_EQ(find_booking_task(std::vector<Action>{task("Only", std::nullopt, "x")}), "x");
}

TEST(Booking, CountMatching) {
  const std::vector<Action> actions = {task("Call mum"), task("call mum"), task("Call mum"),
                                       Action::UpdateTask{.title = "Call mum"}};
  EXPECT_EQ(count_matching_actions(actions, "Call mum"), 2u);
  EXPECT_EQ(count_matching_actions(actions, "Call"), 0u);
}

struct Research {
  std::string question{};
};
struct Answer {
  std::vector<Action> actions{};
  std::vector<int> rule_proposals{};
  std::vector<std::string> clarifications{};
  std::optional<Research> research{};
};

TEST(HeldBack, TakesEverythingButTheQuestions) {
  Answer answer{.actions = {task("A"), task("B")},
                .rule_proposals = {1},
                .clarifications = {"Which day?"},
                .research = Research{"flights"}};
  auto held = take_held_back(answer);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->actions, 2u);
  EXPECT_EQ(held->rule_proposals, 1u);
  ASSERT_TRUE(held->research);
  EXPECT_EQ(held->research->question, "flights");
  EXPECT_TRUE(answer.actions.empty());
  EXPECT_TRUE(answer.rule_proposals.empty());
  EXPECT_FALSE(answer.research);
  EXPECT_EQ(answer.clarifications.size(), 1u);
  EXPECT_EQ(held_back_note(*held),
            "Held back 2 actions and 1 rule proposal and a research request until you answer - a question means "
            "nothing has been saved yet.");
}

TEST(HeldBack, NothingToHold) {
  Answer only_questions{.clarifications = {"Which day?"}};
  EXPECT_FALSE(take_held_back(only_questions));
  EXPECT_EQ(only_questions.clarifications.size(), 1u);

  Answer no_questions{.actions = {task("A")}, .rule_proposals = {1}};
  EXPECT_FALSE(take_held_back(no_questions));
  EXPECT_EQ(no_questions.actions.size(), 1u);
  EXPECT_EQ(no_questions.rule_proposals.size(), 1u);
}

TEST(HeldBack, NoteParts) {
  EXPECT_EQ(held_back_note(1, 0, false),
            "Held back 1 action until you answer - a question means nothing has been saved yet.");
  EXPECT_EQ(held_back_note(0, 3, true),
            "Held back 3 rule proposals and a research request until you answer - a question means nothing has been "
            "saved yet.");
  EXPECT_EQ(held_back_note(0, 0, true),
            "Held back a research request until you answer - a question means nothing has been saved yet.");
}

}  // namespace
}  // namespace vantu::capture_history

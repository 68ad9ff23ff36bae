// The plan's text operations over lines, quotes, titles and history bodies.
#include "app/capture/checks/plan_text.h"

#include <gtest/gtest.h>

namespace vantu::plan {
namespace plan_text_test {

// The id is built before the title is moved away; the other order would read a moved-from string.
store::Task titled(std::string title) {
  store::Task t;
  t.id = "id-" + title;
  t.title = std::move(title);
  return t;
}

TEST(PlanText, ReadsScheduleLinesAndQuotes) {
  EXPECT_EQ(schedule_line_title("- 9:00 \u2013 9:30 \u00b7 Email"), "Email");
  EXPECT_EQ(schedule_line_title("9:00 Email"), std::nullopt);
  // The apostrophe counts as a mark, but one mark alone encloses nothing.
  EXPECT_EQ(quoted_text("It's late"), std::nullopt);
  // Two adjacent marks give an empty string, which differs from no quotation at all.
  EXPECT_EQ(quoted_text("say ''"), "");
  EXPECT_EQ(quoted_text("\u201cFix it\u201d"), "Fix it");
}

TEST(PlanText, FindsTheTaskATitleNames) {
  const std::vector<store::Task> tasks{titled("Write"), titled("Write the quarterly report"),
                                       titled("Renew the parking permit")};
  // "Write" also begins this text but has only 5 characters, too few for a prefix match, so the
  // full title wins.
  EXPECT_EQ(task_for_title("Write the quarterly report today", tasks), &tasks[1]);
  EXPECT_EQ(task_for_title("Renew the parking permit (agent)", tasks), &tasks[2]);
  // An exact match has no minimum length and ignores case, so the short title is found here.
  EXPECT_EQ(task_for_title("write", tasks), &tasks[0]);
  EXPECT_EQ(task_for_title(" ", tasks), nullptr);
}

TEST(PlanText, TakesWithheldLinesOffTheSummary) {
  // Taking 1 from 1 leaves 0, and the word changes from "task" to the plural.
  EXPECT_EQ(adjust_plan_summary("Planned 1 task.", 1), "Planned 0 tasks.");
  EXPECT_EQ(adjust_plan_summary("Planned 5 tasks for today", 2), "Planned 3 tasks for today");
  EXPECT_EQ(adjust_plan_summary("Here is your day", 1), "Here is your day (1 agent task left out)");
  // Twenty nines exceed the largest 64-bit count, about 1.8 times 10 to the 19th, so the count
  // reads as 0.
  EXPECT_EQ(adjust_plan_summary("Planned 99999999999999999999 tasks", 1), "Planned 0 tasks");
}

TEST(PlanText, WritesTheAssistantMessage) {
  const std::vector<std::string> lines{" 09:00-09:30 \u00b7 Email ", " ", "Lunch"};
  // The blank middle line gets no bullet, and the reply's trailing space goes before the empty
  // line is added.
  EXPECT_EQ(assistant_text("Planned 3 tasks. ", lines), "Planned 3 tasks.\n\n- 09:00-09:30 \u00b7 Email\n- Lunch\n");
  EXPECT_EQ(assistant_text("", lines), "- 09:00-09:30 \u00b7 Email\n- Lunch\n");
  EXPECT_EQ(assistant_text("Just talk ", std::vector<std::string>{" "}), "Just talk ");
}

TEST(PlanText, TakesTheExchangeOfAHistoryBody) {
  // The actions are JSON text inside a string member, not a nested array. The blank second line
  // must not appear as a bullet.
  const std::string plan_actions = R"([{"type":"propose_plan","lines":["09:00-09:30 · Email"," "]}])";
  struct Case {
    json::Value body;
    std::optional<std::pair<std::string, std::string>> exchange;
  };
  // The first two bodies share the kind "plan"; only the one with the scheduled prompt passes, and
  // its user text is the shorter fixed wording. In the last, the summary is blank, so the trimmed
  // error message becomes the reply.
  const Case cases[] = {
      {json::Value{{"transcript", std::string(kScheduledPlanPrompt)},
                   {"input_kind", "plan"},
                   {"summary", "Planned 3 tasks."},
                   {"actions_json", plan_actions}},
       std::pair<std::string, std::string>{"Plan my day.", "Planned 3 tasks.\n\n- 09:00-09:30 \u00b7 Email\n"}},
      {json::Value{{"transcript", "move the dentist"}, {"input_kind", "plan"}, {"summary", "Moved"}}, std::nullopt},
      {json::Value{{"transcript", "add milk"}, {"input_kind", "mcp"}, {"summary", "Added"}}, std::nullopt},
      {json::Value{{"transcript", "  "}, {"summary", "Added"}}, std::nullopt},
      {json::Value{{"transcript", "add milk"}, {"input_kind", "voice"}}, std::nullopt},
      {json::Value{{"transcript", "add milk"}, {"summary", " "}, {"error_message", " It failed "}},
       std::pair<std::string, std::string>{"add milk", "It failed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(capture_exchange(c.body), c.exchange) << json::dump(c.body);
}

}  // namespace plan_text_test
}  // namespace vantu::plan

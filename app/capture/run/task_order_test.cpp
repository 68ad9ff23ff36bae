/*
 * Checks how the guard text is joined from transcript and answers, and how tasks are ordered by
 * what that text asks about. Two helpers turn titles into tasks and ranked tasks back into titles,
 * so most expectations read as plain lists of titles. The ranking tests go through the whole-task
 * entry points, with title keys never handled directly.
 */
#include "app/capture/run/task_order.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace vantu::pipeline {
namespace {

// The id is the input position (t0, t1, ...), which lets a test tell tasks with equal titles apart
// after ranking.
std::vector<store::Task> tasks_titled(const std::vector<std::string>& titles) {
  std::vector<store::Task> tasks;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    store::Task t;
    t.id = fmt::format("t{}", i);
    t.title = titles[i];
    t.project_name = "Home";
    t.status = "open";
    tasks.push_back(t);
  }
  return tasks;
}

std::vector<std::string> titles(const std::vector<store::Task>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.title);
  return out;
}

TEST(PipelineGuardText, SkipAnswersAddNothingAndYesAnswersAddTheirTitles) {
  EXPECT_EQ(join_transcript_and_answers("buy milk", {}), "buy milk");
  std::vector<AnswerPair> answers = {{"Which one?", "Skip"},
                                     {"Which one?", "skip"},
                                     {"Which?", "\u30b9\u30ad\u30c3\u30d7"},
                                     {"Just to check?", "Yes, \"Buy milk\" and \"Call  the bank \""},
                                     {"Which?", "Yes, Buy milk"}};
  // Of the three skip answers only the lower-case one stays in the text, so the comparison heeds
  // case. Quoted titles are added without their trailing space but with the inner double space
  // kept, and a yes answer without quotes adds no title.
  EXPECT_EQ(join_transcript_and_answers("done", answers),
            "done skip Yes, \"Buy milk\" and \"Call  the bank \" Buy milk Call  the bank Yes, Buy milk");
  std::vector<AnswerPair> spanish = {{"?", "S\u00ed, \"Pagar\""}};
  EXPECT_EQ(join_transcript_and_answers("x", spanish), "x S\u00ed, \"Pagar\" Pagar");
}

TEST(PipelineTaskOrder, AskedForTasksRiseByScoreAndRareWordsWeighMore) {
  auto none = rank_tasks_by_request("nothing to see", tasks_titled({"Fix kitchen sink", "Call plumber"}));
  EXPECT_EQ(titles(none), (std::vector<std::string>{"Fix kitchen sink", "Call plumber"}));

  auto ranked = rank_tasks_by_request("the kitchen sink is leaking",
                                      tasks_titled({"Clean kitchen floor", "Call plumber", "Paint kitchen wall",
                                                    "Water garden sink", "Fix kitchen sink"}));
  // Three titles hold "kitchen" and two hold "sink", so the scores are 1/3 + 1/2 for the first,
  // 1/2 for the second and 1/3 for the next two. That tie keeps the input order.
  EXPECT_EQ(titles(ranked), (std::vector<std::string>{"Fix kitchen sink", "Water garden sink", "Clean kitchen floor",
                                                      "Paint kitchen wall", "Call plumber"}));
}

TEST(PipelineTaskOrder, AtMostTenTasksAreLifted) {
  std::vector<std::string> names(11, "Call plumber");
  names.insert(names.begin(), "Buy milk");
  auto tasks = tasks_titled(names);
  auto ranked = rank_tasks_by_request("ring the plumber", tasks);
  ASSERT_EQ(ranked.size(), 12u);
  // Eleven titles match: t1 to t10 fill the lifted places, the unasked t0 follows, and t11 comes
  // after it.
  EXPECT_EQ(ranked[0].id, "t1");
  EXPECT_EQ(ranked[9].id, "t10");
  EXPECT_EQ(ranked[10].title, "Buy milk");
  EXPECT_EQ(ranked[11].id, "t11");
}

TEST(PipelineTaskOrder, TitlesWithoutSignificantWordsNeedEveryWordHeard) {
  auto tasks = tasks_titled({"Buy milk", "to do"});
  EXPECT_EQ(titles(rank_tasks_by_request("what is to do", tasks))[0], "to do");
  // "to" is heard but "do" is not, and a partial match does not lift such a title.
  EXPECT_EQ(titles(rank_tasks_by_request("what is to be", tasks))[0], "Buy milk");
}

TEST(PipelineTaskOrder, AgentTasksCanBeLeftOutAndAnswersCount) {
  auto tasks = tasks_titled({"Buy milk", "Call plumber", "Refactor parser"});
  tasks[2].origin = "mcp";
  std::vector<AnswerPair> answers = {{"Which task?", "the plumber one"}};
  auto kept = order_prompt_tasks("change that", answers, tasks, false);
  EXPECT_EQ(titles(kept), (std::vector<std::string>{"Call plumber", "Buy milk", "Refactor parser"}));
  // The text names the parser task, yet it is absent: the origin filter runs before ranking.
  auto dropped = order_prompt_tasks("update the parser task", {}, tasks, true);
  EXPECT_EQ(titles(dropped), (std::vector<std::string>{"Buy milk", "Call plumber"}));
}

}  // namespace
}  // namespace vantu::pipeline

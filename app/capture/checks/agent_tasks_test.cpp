// The edits that keep agents' tasks out of plans and questions, on answers
// and task lists of their own.
#include "app/capture/checks/agent_tasks.h"
#include "app/capture/checks/plan_text.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace agent_tasks_test {

// The id is derived from the title, so tasks in one list need different titles to have different
// ids.
store::Task task(std::string title, std::optional<std::string> origin, std::string status = "todo") {
  store::Task t;
  t.id = "id-" + title;
  t.title = std::move(title);
  t.origin = std::move(origin);
  t.status = std::move(status);
  return t;
}

store::Action plan_of(std::vector<std::string> lines) { return store::Action{store::Action::ProposePlan{std::move(lines)}}; }

// The options repeat the stock list in its exact order, since the check compares them as a whole.
// The id is the same for every question made here.
prompt::Clarification estimate(std::string question) {
  return {"q", std::move(question), {"30 minutes", "1 hour", "2 hours", "Half a day"}};
}

// Two agent tasks, one task of another origin and one with no origin. Tests compare addresses such
// as &kTasks[2], so the order matters.
const std::vector<store::Task> kTasks{task("Review the parser PR", "mcp"), task("Fix flaky login test", "mcp"),
                                      task("Email Anna", "voice"), task("Gym", std::nullopt)};

TEST(AgentTasks, PlanLinesQuotesAndTitlesAreRead) {
  // A leading bullet, an en dash between the times and spaces around the title are all accepted,
  // and the title comes back trimmed.
  EXPECT_EQ(plan::schedule_line_title("- 9:00 \u2013 9:30 \u00b7 Email "), "Email");
  EXPECT_EQ(plan::schedule_line_title("10:00-11:00\u00b7Gym"), "Gym");
  // One time without a range and a middle dot is not a schedule line.
  EXPECT_EQ(plan::schedule_line_title("9:00 Email"), std::nullopt);
  EXPECT_EQ(plan::quoted_text("How long will \u201cFix flaky login test\u201d take?"), "Fix flaky login test");
  // The apostrophe in "Anna's" and the inner double quotes do not end the quoted title; the next
  // line shows that an apostrophe within a word does not open one either.
  EXPECT_EQ(plan::quoted_text("How long is 'Anna's \"big\" email'?"), "Anna's \"big\" email");
  EXPECT_EQ(plan::quoted_text("How long is Anna's email?"), std::nullopt);

  // The lookup ignores case and accepts a bracketed addition after the title. It returns a pointer
  // into the list, so the test compares addresses.
  EXPECT_EQ(plan::task_for_title("email anna (after lunch)", kTasks), &kTasks[2]);
  EXPECT_EQ(plan::task_for_title("Review the parser PR: part two", kTasks), &kTasks[0]);
  EXPECT_EQ(plan::task_for_title("Gym class", kTasks), nullptr);  // too short a title to be a prefix
  EXPECT_EQ(plan::task_for_title("  ", kTasks), nullptr);

  struct Case {
    std::string_view summary;
    std::uint64_t withheld;
    std::string_view after;
  };
  // The count is reduced but stops at zero: 1 less 2 gives "0 tasks", not a wrapped unsigned
  // number. The noun follows the result, as 3 less 2 gives "1 task". A summary without a number
  // gets a note in brackets instead.
  for (auto c : {Case{"Planned 5 tasks for today", 2, "Planned 3 tasks for today"},
                 Case{"Planned 1 task", 2, "Planned 0 tasks"}, Case{"Planned 3 tasks", 2, "Planned 1 task"},
                 Case{"Your day is set", 1, "Your day is set (1 agent task left out)"},
                 Case{"Planned tasks", 2, "Planned tasks (2 agent tasks left out)"}}) {
    EXPECT_EQ(plan::adjust_plan_summary(c.summary, c.withheld), c.after);
  }
}

TEST(AgentTasks, APlanOnlyRunKeepsOnlyItsPlan) {
  // Five lines, of which "Lunch" has no time range, so the rewritten summary must say four.
  std::vector<std::string> four{"9:00-9:30 \u00b7 A", "9:30-10:00 \u00b7 B", "10:00-11:00 \u00b7 C", "Lunch",
                                "13:00-14:00 \u00b7 D"};
  prompt::LlmResponse answer;
  answer.actions = {store::Action{store::Action::CreateTask{.title = "X"}}, plan_of(four)};
  answer.summary = "Here is your day";
  answer.rule_proposals = {rules::RuleProposal{.instruction = "Always plan gym"}};
  answer.research = prompt::ResearchRequest{};
  EXPECT_EQ(plan_only_outcome(answer), 1u);
  EXPECT_EQ(answer.summary, "Planned 4 tasks");
  EXPECT_EQ(answer.actions.size(), 1u);
  EXPECT_TRUE(answer.rule_proposals.empty());
  EXPECT_FALSE(answer.research);

  // The plan now comes before the other action, so the result must not depend on where the plan
  // stands.
  answer.actions = {plan_of({"9:00-9:30 \u00b7 A"}), store::Action{store::Action::CreateTask{.title = "X"}}};
  EXPECT_EQ(plan_only_outcome(answer), 1u);
  EXPECT_EQ(answer.summary, "Planned 1 task");

  // The answer still holds just the plan left by the previous call. No action is removed, so the
  // summary must stay, yet the rule proposals must go.
  answer.summary = "Mine";
  answer.rule_proposals = {rules::RuleProposal{.instruction = "Always plan gym"}};
  EXPECT_EQ(plan_only_outcome(answer), 0u);
  EXPECT_EQ(answer.summary, "Mine");
  EXPECT_TRUE(answer.rule_proposals.empty());

  // Without any plan the action list ends up empty, and the fixed sentence replaces the summary.
  answer.actions = {store::Action{store::Action::CreateTask{.title = "X"}}};
  EXPECT_EQ(plan_only_outcome(answer), 1u);
  EXPECT_EQ(answer.summary, "No plan came back, and nothing else was changed");
  EXPECT_TRUE(answer.actions.empty());
}

TEST(AgentTasks, QuestionsAboutAgentTasksGoOnlyFromPlansAndEstimateAsks) {
  std::vector<store::Action> none;
  std::vector<store::Action> create{store::Action{store::Action::CreateTask{.title = "X"}}};
  // No plan is proposed here; the question qualifies because it is the only one and has the stock
  // options.
  std::vector<prompt::Clarification> qs{estimate("How long will 'Fix flaky login test' take?")};
  auto dropped = drop_agent_task_questions(none, qs, kTasks);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->dropped, 1u);
  EXPECT_TRUE(dropped->nothing_left);

  // Both questions have the stock options, so the answer qualifies, but only the one about an
  // agent task goes. The remaining question and the created task each keep nothing_left false.
  qs = {estimate("How long will 'Fix flaky login test' take?"), estimate("How long will 'Email Anna' take?")};
  dropped = drop_agent_task_questions(create, qs, kTasks);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->nothing_left);
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].question, "How long will 'Email Anna' take?");

  // One question of another kind, or the options reordered, and nothing is touched.
  qs = {estimate("How long will 'Fix flaky login test' take?"), {"q2", "Which list?", {"A", "B"}}};
  // The second question has other options and there is no plan, so even the estimate about an
  // agent task has to stay.
  EXPECT_FALSE(drop_agent_task_questions(none, qs, kTasks));
  qs = {{"q", "How long will 'Fix flaky login test' take?", {"1 hour", "30 minutes", "2 hours", "Half a day"}}};
  EXPECT_FALSE(drop_agent_task_questions(none, qs, kTasks));
  // A plan lets any question about an agent task go.
  std::vector<store::Action> planned{plan_of({"9:00-9:30 \u00b7 Gym"})};
  // These are not the stock options, and the plan names only "Gym". The presence of a plan is
  // enough for the question to go.
  qs = {{"q", "When should 'Review the parser PR' happen?", {"Morning", "Afternoon"}}};
  EXPECT_TRUE(drop_agent_task_questions(planned, qs, kTasks));
  EXPECT_TRUE(qs.empty());
}

TEST(AgentTasks, AgentSlotsAreWithheldFromThePlan) {
  // The second and fourth lines name agent tasks. "Lunch" is a schedule line that matches no task,
  // so it must stay.
  std::vector<std::string> lines{"9:00-9:30 \u00b7 Email Anna", "9:30-10:30 \u00b7 Review the parser PR",
                                 "10:30-11:00 \u00b7 Gym", "11:00-12:00 \u00b7 Fix flaky login test",
                                 "13:00-14:00 \u00b7 Lunch"};
  std::vector<store::Action> actions{plan_of(lines)};
  std::optional<std::string> summary = "Planned 5 tasks for today";
  auto held = withhold_agent_plan_lines(actions, summary, kTasks);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->first, 2u);
  EXPECT_EQ(summary, "Planned 3 tasks for today");
  EXPECT_EQ(actions[0].get_if<store::Action::ProposePlan>()->lines,
            (std::vector<std::string>{lines[0], lines[2], lines[4]}));
  // The record holds all five original lines, not just the two removed, and its flags line up with
  // them.
  EXPECT_EQ(held->second.lines, lines);
  EXPECT_EQ(held->second.agent_lines, (std::vector<bool>{false, true, false, true, false}));
  EXPECT_EQ(json::dump(serialize_withheld(Withheld{{"a"}, {true}, std::nullopt})),
            R"({"lines":["a"],"agent_lines":[true],"summary":null})");
  EXPECT_EQ(held->second.summary, "Planned 5 tasks for today");

  // Agent titles outside schedule lines are not slots.
  std::vector<store::Action> loose{plan_of({"Review the parser PR", "Fix flaky login test"})};
  // The titles match agent tasks exactly, but without a time range no title is read from the
  // lines.
  EXPECT_FALSE(withhold_agent_plan_lines(loose, summary, kTasks));
}

TEST(AgentTasks, TheReaskPayloadAndTheReplanOffer) {
  // The text is set along with both images to show that only the images are dropped.
  capture_recovery::Pending p;
  p.clip_text = "copied";
  p.clip_image_png_b64 = "iVBOR";
  p.screenshot_jpeg_b64 = "/9j/";
  auto again = payload_for_reask_without_agents(p);
  EXPECT_TRUE(again.reask_without_agents);
  EXPECT_FALSE(again.clip_image_png_b64);
  EXPECT_FALSE(again.screenshot_jpeg_b64);
  EXPECT_EQ(again.clip_text, "copied");

  // Of the three, B is done and C has another origin, which leaves A.
  EXPECT_EQ(count_open_agent_tasks(std::vector{task("A", "mcp"), task("B", "mcp", "done"), task("C", "voice")}), 1u);
  std::vector<std::pair<std::string, std::string>> answers{{"How long?", "1 hour"}};
  auto replan = build_spoken_replan("voice", "plan my day", answers, 2, false);
  ASSERT_TRUE(replan);
  EXPECT_EQ(json::dump(serialize_spoken_replan(*replan)),
            R"({"transcript":"plan my day","answers":[["How long?","1 hour"]],"input_kind":"voice"})");
  // Each of these three calls changes one deciding argument of the accepted call above: a withheld
  // record, no open agent task, then the "plan" input kind.
  EXPECT_FALSE(build_spoken_replan("voice", "x", answers, 2, true));
  EXPECT_FALSE(build_spoken_replan("voice", "x", answers, 0, false));
  EXPECT_FALSE(build_spoken_replan("plan", "x", answers, 2, false));
}

}  // namespace agent_tasks_test
}  // namespace vantu::pipeline

/*
 * Exercises the rule record, the reminder recovery and the notice with small hand-built answers.
 * The helpers build input that would succeed by default, so a test changes just the detail it is
 * about and an empty result can be put down to that detail. The table-driven loops stream the
 * transcript or the first id into the failure message to tell their cases apart. No state is
 * shared between the tests.
 */
#include "core/prompt/checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantu::prompt {
namespace {

using store::Action;
using Ids = std::optional<std::vector<std::string>>;

// By default a rule that can be recorded as it stands: active, revision 1 and a short, printable
// instruction.
rules::Rule active(std::string id, std::uint64_t revision = 1, std::string instruction = "Be brief") {
  rules::Rule rule;
  rule.id = std::move(id);
  rule.instruction = std::move(instruction);
  rule.state = rules::RuleState::Active;
  rule.revision = revision;
  return rule;
}

// The record follows the order of the ids, not that of the effective rules, and the second "r2"
// adds no entry.
TEST(RuleUsage, RecordsTheShownActiveRulesInIdOrder) {
  std::vector<rules::Rule> effective = {active("r1", 3, "Add reminders"), active("r2", 1, "  Be brief  ")};
  auto usage = rule_usage(Ids{{"r2", "r1", "r2"}}, effective);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->version, 1);
  EXPECT_EQ(usage->source, "organizer");
  // The spaces around "Be brief" survive, because the record takes the rule's own text and trims
  // only to test for blankness.
  EXPECT_EQ(usage->rules, (std::vector<rules::RuleUsageEntry>{{"r2", 1, "  Be brief  "}, {"r1", 3, "Add reminders"}}));

  // An empty list says that no rule was followed and gives an empty record, whereas absent ids
  // give no record at all.
  usage = rule_usage(Ids{std::vector<std::string>{}}, effective);
  ASSERT_TRUE(usage);
  EXPECT_TRUE(usage->rules.empty());
}

// One bad id voids the whole record even beside a good one, as "r1" with "nope" shows.
TEST(RuleUsage, RefusesRatherThanRecordingAPartialList) {
  rules::Rule inactive = active("off");
  inactive.state = rules::RuleState::Inactive;
  // Several rules sit on either side of a limit: revision 2^53 against 2^53-1, and 501 characters
  // against 500. "ctl" holds DEL and "c1" holds U+0085, so both control ranges are covered. The
  // "ctl" literal is split in two because "b" is a hex digit and would otherwise become part of
  // the \x escape.
  std::vector<rules::Rule> effective = {active("r1"), inactive, active("twin"), active("twin"),
                                        active("r0", 0),
                                        active("big", (std::uint64_t{1} << 53)),
                                        active("max", (std::uint64_t{1} << 53) - 1),
                                        active("blank", 1, " \t "),
                                        active("long", 1, std::string(501, 'a')),
                                        active("fits", 1, std::string(500, 'a')),
                                        active("ctl", 1, "a\x7f" "b"),
                                        active("c1", 1, "a\u0085b")};
  // One over the limit, and all repeats of a recordable id, so only the count can cause the
  // refusal.
  std::vector<std::string> many(101, "r1");
  struct Case {
    Ids ids;
    bool recorded;
  } cases[] = {
      {std::nullopt, false},
      {Ids{{"r1", "nope"}}, false},
      {Ids{{"r1", "off"}}, false},
      {Ids{{"r1 x"}}, false},
      {Ids{{""}}, false},
      {Ids{many}, false},
      {Ids{std::vector<std::string>(100, "r1")}, true},
      {Ids{{"twin"}}, false},
      {Ids{{"r0"}}, false},
      {Ids{{"big"}}, false},
      {Ids{{"max"}}, true},
      {Ids{{"blank"}}, false},
      {Ids{{"long"}}, false},
      {Ids{{"fits"}}, true},
      {Ids{{"ctl"}}, false},
      {Ids{{"c1"}}, false},
  };
  for (const Case& c : cases) {
    // front() needs a list with something in it, hence the two tests ahead of it.
    std::string label = c.ids ? (c.ids->empty() ? "[]" : c.ids->front()) : "absent";
    EXPECT_EQ(rule_usage(c.ids, effective).has_value(), c.recorded) << label;
  }
}

// The other fields keep their defaults, so no clarification or rule proposal stands in the way of
// a recovery.
LlmResponse with(std::vector<Action> actions) {
  LlmResponse answer;
  answer.actions = std::move(actions);
  return answer;
}

// Has a due date and a due time by default, since recovery for a created task needs both; pass
// std::nullopt to take one away.
Action created(std::optional<std::string> date = "2026-03-04", std::optional<std::string> time = "09:00") {
  return Action::CreateTask{.project = "Home", .title = "Call the bank", .due_date = date, .due_time = time};
}

// Without a status the update does not finish the task, so recovery accepts it.
Action updated(std::string id, std::optional<std::string> status = std::nullopt) {
  return Action::UpdateTask{.task_id = std::move(id), .status = std::move(status)};
}

// Reduces a recovery to its offset code, or to nothing when no action was recovered. The default
// window holds "T1" alone, so an update of "T1" counts as shown and one of "T9" does not.
std::optional<std::string> recovered_offset(std::string_view transcript, std::vector<Action> actions,
                                            std::vector<std::string> window = {"T1"}) {
  auto action = recover_reminder_action(transcript, with(std::move(actions)), window);
  if (!action) return std::nullopt;
  // Recovery builds no other kind of action, so get_if does not return null here.
  return action->get_if<Action::SetReminder>()->offset;
}

// The window is empty on purpose: a created task is not looked up in it, and the reminder names
// the task by title with an empty id.
TEST(RecoverReminder, BuildsTheMissingReminderForTheCreatedTask) {
  auto action = recover_reminder_action("Call the bank Wednesday at nine, remind me 15 minutes before",
                                        with({created()}), {});
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, Action(Action::SetReminder{.task_id = "", .task_title = "Call the bank", .offset = "15m"}));
}

// "T1" is second in the window, so the search has to go past the first id. The reminder carries
// that id and no title.
TEST(RecoverReminder, ForAnUpdatedWindowTask) {
  auto action = recover_reminder_action("remind me an hour before the call", with({updated("T1")}),
                                        std::vector<std::string>{"T0", "T1"});
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, Action(Action::SetReminder{.task_id = "T1", .task_title = std::nullopt, .offset = "1h"}));

  EXPECT_EQ(recovered_offset("remind me an hour before", {updated("T9")}), std::nullopt);  // not shown
  EXPECT_EQ(recovered_offset("remind me an hour before", {updated("T1", "done")}), std::nullopt);
  EXPECT_EQ(recovered_offset("remind me an hour before", {updated("T1", "open")}), "1h");
}

// Each transcript runs against the same created task, so the wording alone decides. "fifteen
// minute ahead" passes because the plural "s" is optional, extra spaces pass as one gap, and
// "beforehand" fails on the word boundary after "before". Twenty minutes is a clear request but
// has no entry among the standard offsets.
TEST(RecoverReminder, OffsetPhrases) {
  struct Case {
    std::string_view transcript;
    std::optional<std::string> offset;
  } cases[] = {
      {"remind me 5 minutes before", "5m"},
      {"Remind me   fifteen minute ahead", "15m"},
      {"remind me half an hour ahead", "30m"},
      {"remind me thirty minutes before", "30m"},
      {"remind me an hour before", "1h"},
      {"remind me one hour ahead please", "1h"},
      {"remind me a day before", "1d"},
      {"remind me at the time", "at"},
      {"give me a heads up 5 minutes before", "5m"},
      {"set a reminder 15 minutes before", "15m"},
      {"remind me tomorrow", std::nullopt},
      {"remind me 20 minutes before", std::nullopt},
      {"remind me about it 5 minutes before", std::nullopt},  // the offset must follow the request
      {"remind me 5 minutes beforehand", std::nullopt},
      {"5 minutes before, call", std::nullopt},  // no request
  };
  for (const Case& c : cases) EXPECT_EQ(recovered_offset(c.transcript, {created()}), c.offset) << c.transcript;
}

// The first five transcripts fail on a negation, with either apostrophe, in capitals, or after the
// offset as in "no wait". The last two hold no negation and fail because they contain two
// requests.
TEST(RecoverReminder, NegationAndRepeatedRequestsGiveNone) {
  for (std::string_view transcript :
       {"don't remind me 5 minutes before", "Don\u2019t remind me 15 minutes before",
        "DON\u2019T remind me an hour before", "do not remind me 5 minutes before",
        "remind me 5 minutes before, no wait", "remind me 5 minutes before and nudge me",
        "remind me 5 minutes before, remind me again"}) {
    EXPECT_EQ(recovered_offset(transcript, {created()}), std::nullopt) << transcript;
  }
  // A word that only contains a negation is no negation.
  EXPECT_EQ(recovered_offset("remind me 5 minutes before the nonprofit call", {created()}), "5m");
}

TEST(RecoverReminder, TheAnswerMustTargetExactlyOneTaskAndAskNothing) {
  const std::string_view asked = "remind me 15 minutes before";
  EXPECT_EQ(recovered_offset(asked, {created(), created()}), std::nullopt);
  EXPECT_EQ(recovered_offset(asked, {created(), Action::CompleteTask{.task_id = "T1"}}), std::nullopt);
  // Being the only target is not enough: completing or estimating a task passes the count but
  // leads to no reminder.
  EXPECT_EQ(recovered_offset(asked, {Action::CompleteTask{.task_id = "T1"}}), std::nullopt);
  EXPECT_EQ(recovered_offset(asked, {Action::SetEstimate{.task_id = "T1", .minutes = 5}}), std::nullopt);
  EXPECT_EQ(recovered_offset(asked, {}), std::nullopt);
  EXPECT_EQ(recovered_offset(asked, {created(), Action::CreateProject{.name = "Home"}}), "15m");  // not a task
  // With the time missing, and then the date, no reminder time can be resolved.
  EXPECT_EQ(recovered_offset(asked, {created("2026-03-04", std::nullopt)}), std::nullopt);
  EXPECT_EQ(recovered_offset(asked, {created(std::nullopt, "09:00")}), std::nullopt);
  // A returned set_reminder stops the recovery even when its offset differs from the request, here
  // "5m" against 15 minutes.
  EXPECT_EQ(recovered_offset(asked, {created(), Action::SetReminder{.task_title = "x", .offset = "5m"}}),
            std::nullopt);

  // Each of these answers would yield "15m" from its created task; the added clarification or
  // proposal alone prevents it.
  LlmResponse asking = with({created()});
  asking.clarifications.push_back({"c1", "Which day?", {}});
  EXPECT_EQ(recover_reminder_action(asked, asking, {}), std::nullopt);
  LlmResponse proposing = with({created()});
  proposing.rule_proposals.push_back({"Always remind me", std::nullopt, rules::RuleProposalKind::Create});
  EXPECT_EQ(recover_reminder_action(asked, proposing, {}), std::nullopt);
}

// A mention is enough for the notice, so cancelling a reminder raises it too when no set_reminder
// came back.
TEST(MissingReminderNotice, WhenAReminderWasMentionedAndNoneReturned) {
  const std::optional<std::string> notice = std::string(kMissingReminderNotice);
  EXPECT_EQ(notice, "Reminder not saved: Vantu did not return a reminder action. Please try the reminder again.");
  LlmResponse acted = with({created()});
  EXPECT_EQ(missing_reminder_notice("cancel the reminder", acted), notice);
  EXPECT_EQ(missing_reminder_notice("no reminder needed", acted), notice);
  EXPECT_EQ(missing_reminder_notice("give me a heads up", acted), notice);
  EXPECT_EQ(missing_reminder_notice("remember the milk", acted), std::nullopt);
  EXPECT_EQ(missing_reminder_notice("remind me", LlmResponse{}), notice);  // nothing came back at all

  // Only the presence of a set_reminder counts here; its title and offset are not compared with
  // the transcript.
  LlmResponse reminded = with({created(), Action::SetReminder{.task_title = "Call the bank", .offset = "at"}});
  EXPECT_EQ(missing_reminder_notice("set the reminder", reminded), std::nullopt);

  LlmResponse proposals_only;
  proposals_only.rule_proposals.push_back({"Always remind me", std::nullopt, rules::RuleProposalKind::Create});
  EXPECT_EQ(missing_reminder_notice("always remind me", proposals_only), std::nullopt);
  // The same proposal and transcript as above, with one action added, turn the result from no
  // notice into a notice.
  LlmResponse proposals_and_actions = proposals_only;
  proposals_and_actions.actions.push_back(created());
  EXPECT_EQ(missing_reminder_notice("always remind me", proposals_and_actions), notice);

  // The answer that raised the notice above stays silent once it asks a question.
  LlmResponse asking = acted;
  asking.clarifications.push_back({"c1", "When?", {}});
  EXPECT_EQ(missing_reminder_notice("remind me", asking), std::nullopt);
}

}  // namespace
}  // namespace vantu::prompt

// Checks of the organizer's parsed answer that belong to the prompt: which
// of the shown rules it says it followed, the reminder it forgot to return,
// and the notice when a reminder was asked for and none came back. Pure
// functions of the transcript, the answer and lists the caller passes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "core/language/llm_response.h"
#include "shared/rule_records.h"

namespace vantu::prompt {

// The rules the answer says it followed, looked up in the effective rules the
// context showed as ACTIVE RULES; ids in their given order, repeats skipped.
// None when the ids are absent, more than 100, or any one is not a valid id,
// not exactly one active rule there, or a rule unfit to record (revision
// outside 1..2^53-1; instruction blank, over 500 characters or holding a
// control character): a partial record would misstate what was followed.
std::optional<rules::RuleUsage> rule_usage(const std::optional<std::vector<std::string>>& used_rule_ids,
                                           std::span<const rules::Rule> effective);

// The set_reminder the answer left out: the transcript asks once, without
// negation, for a reminder at a standard offset ("remind me 15 minutes
// before"), and the answer targets exactly one task, one it creates with a
// due date and time, or one of the window's tasks it updates without
// finishing it. The caller appends the action.
std::optional<store::Action> recover_reminder_action(std::string_view transcript, const LlmResponse& answer,
                                                     std::span<const std::string> window_task_ids);

inline constexpr std::string_view kMissingReminderNotice =
    "Reminder not saved: Vantu did not return a reminder action. Please try the reminder again.";

// The notice for a transcript that mentions a reminder when the answer, which
// asks nothing and is more than rule proposals, holds no set_reminder.
std::optional<std::string> missing_reminder_notice(std::string_view transcript, const LlmResponse& answer);

}  // namespace vantu::prompt

// One owner's rules as a capture sees them, and the test that decides whether
// a capture may be organized with them: only rules the user and the sync
// service agree on may steer the organizer.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "shared/rule_records.h"

namespace vantu::rules {

struct RuleSnapshot {
  std::string owner;                      // the owner key
  std::vector<Rule> rules;                // every rule of the owner, by id
  std::vector<Rule> effective;            // the rules that take effect in prompts
  std::vector<RuleOperation> operations;  // queued changes, oldest first
  bool ready = false;                     // a complete pull has been applied
  bool operator==(const RuleSnapshot&) const = default;
};

inline constexpr const char* kRulesWaitingToSync = "Your rule changes are still waiting to sync. Please try again.";
inline constexpr const char* kRuleNeedsReview =
    "A rule needs review in Settings before Vantu can organize this capture.";

// A queued change that must reach the service before a capture may use the
// rules: a confirm, an update, or switching a rule on.
bool waits_for_service(const RuleOperation& operation);

// Refuses a snapshot that is not ready or has a change waiting for the
// service, then one with a change the service refused; the error is the
// sentence for the user.
std::expected<void, std::string> check_ready(const RuleSnapshot& snapshot);

}  // namespace vantu::rules

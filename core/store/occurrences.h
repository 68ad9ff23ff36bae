// The occurrences of repeating tasks: listing a task's touched slots, and
// ticking or un-ticking today's slot when the user marks a repeating task
// done or open in the app.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"
#include "shared/occurrences.h"

namespace vantu::store {

// One slot that something happened to; keys in this order in its JSON form.
struct Occurrence {
  std::string id;  // "<task_id>@<slot>"
  std::string slot;
  std::optional<std::string> done_at;  // none: ticked, then un-ticked
  std::optional<std::string> origin;

  bool operator==(const Occurrence&) const = default;
};

json::Value to_json(const Occurrence& occurrence);

// The task's occurrences, newest slot first; an unknown task has none.
std::expected<std::vector<Occurrence>, std::string> list_occurrences(Store& store, std::string_view task_id);

struct TickOutcome {
  enum class Kind {
    NotRepeating,  // no such task, no rule, or a rule that does not read; nothing written
    Written,       // the occurrence was written and the due date moved
    Unchanged,     // nothing to do
    NextDue,       // today is no slot of the rule; nothing written
  };
  Kind kind = Kind::Unchanged;
  std::string message;  // NextDue: "Next due {}" with the next slot's label

  bool operator==(const TickOutcome&) const = default;
};

// Marks today's slot of a repeating task done ("done") or not (anything
// else), moving the task's due date to the next slot or back to today. The
// occurrence and the due date change together or not at all.
std::expected<TickOutcome, std::string> tick_occurrence(Store& store, std::string_view task_id,
                                                        std::string_view status, occurrences::DayNumber today,
                                                        std::optional<std::string_view> done_at);

}  // namespace vantu::store

// Due reminders: which reminders of open tasks are due at a minute, and the
// record that this computer announced one. The record is local and never
// synchronised, so announcing on one device does not silence another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"

namespace vantu::store {

struct DueReminder {
  std::string task_id;
  std::string title;
  std::string fire_at;                  // local moment, YYYY-MM-DDTHH:MM
  std::optional<std::string> due_date;  // for a repeating task, the date of the slot the moment is of
  std::optional<std::string> due_time;
  bool at_due = false;  // the reminder at the due moment, not the one of the reminder setting

  bool operator==(const DueReminder&) const = default;
};

// The reminders due at `now` (local YYYY-MM-DDTHH:MM) that were not announced
// and are at most `lookback_minutes` old, oldest moment first. A slot gives at
// most two: its due moment and the moment its reminder setting names. A
// repeating task whose today's slot is open also gives its next slot's, so a
// warning the evening before that slot comes on time; a moment both slots
// give is listed once, as today's.
DbResult<std::vector<DueReminder>> due_reminders(Store& store, std::string_view now, std::int64_t lookback_minutes);

// Records the reminder as shown; marking it twice is harmless.
DbResult<void> mark_reminder_announced(Store& store, std::string_view task_id, std::string_view fire_at);

}  // namespace vantu::store

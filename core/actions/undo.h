// Undoing a capture: its decision log (the applied action list kept in
// `actions_json`) is walked from the last action to the first inside one
// BEGIN IMMEDIATE transaction, and each action is reverted as far as its
// record allows.
//
// Undo is conservative: it deletes only what the capture itself created and
// only while nothing depends on it (a task someone has commented on or ticked
// since stays), restores values only where a before-state was recorded and
// only while the field still holds what the capture wrote (a later change,
// made here, by another program or on another device, stands), and says,
// line by line in `skipped`, what it left alone.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::store {

// What an undo reverted, in processing order (last action first).
struct UndoCounts {
  std::vector<std::string> tasks_deleted;   // titles
  std::vector<std::string> tasks_reopened;  // current titles, or ids when unreadable
  std::vector<std::string> projects_deleted;
  std::vector<std::string> folders_deleted;
  std::vector<std::string> details_trimmed;     // task ids
  std::vector<std::string> dictionary_removed;  // heard forms
  std::vector<std::string> archives_reverted;
  std::int64_t links_removed = 0;
  std::int64_t estimates_reverted = 0;
  std::int64_t reminders_reverted = 0;
  std::vector<std::string> tasks_reverted;  // titles of tasks brought back, ids of tasks set back
  std::vector<std::string> todo_reverted;
  std::vector<std::string> skipped;  // what was not (fully) reverted, and why
  bool operator==(const UndoCounts&) const = default;
};

json::Value to_json(const UndoCounts& counts);

// Reverts the capture and stamps its `undone_at`, or fails with one sentence
// and changes nothing. Opens its own transaction, so it must not be called
// inside one.
std::expected<UndoCounts, std::string> undo_capture(Store& store, std::string_view capture_id);

}  // namespace vantu::store

// Applying the organizer's actions to the store: one list, in order, inside a
// transaction, each applied action left holding exactly what undo needs.
//
// Every action ends one of three ways: done (the store changed, its record
// fields are written, `Applied` grew), passed over with a note (nothing of it
// is written and its record fields stay empty), or failed, which fails the
// whole call with the database error; the caller then rolls back, so nothing
// of the list remains.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "core/store/applied.h"
#include "core/store/store.h"
#include "core/store/tasks.h"
#include "core/store/todos.h"
#include "shared/occurrences.h"

namespace vantu::store {

// Applies `actions` in list order inside the caller's transaction, writing the
// record fields into each action (record fields that arrive with the request
// are cleared first). `origin` goes into the `origin` column of the tasks that
// create_task makes. On failure the list may hold some record fields and must
// not be stored. `changed`, when given, gets one flag per action: whether it
// was done (`Applied` grew by it) rather than passed over.
DbResult<Applied> apply_actions(Store& store, std::vector<Action>& actions, TaskOrigin origin,
                                std::vector<bool>* changed = nullptr);

// What must still hold once the write lock is held, before anything is
// applied: a refusal's sentence ends the call with nothing written.
using ApplyPrecondition = std::function<DbResult<std::expected<void, std::string>>(Store&)>;

// The same in a transaction of its own (BEGIN IMMEDIATE, so it fails at once
// when the connection is already inside one). The record fields are not
// returned. A refusal of `first` fails the call with its sentence as the
// error's message (kind Other).
DbResult<Applied> apply_actions_in_transaction(Store& store, std::span<const Action> actions, TaskOrigin origin,
                                               const ApplyPrecondition& first = {});

// ---- Pieces the applier is made of, shared with their callers ---------------

// What an update_task adds to the end of its task's details: its
// append_details as stored (trimmed, invisible characters made spaces), then
// the line that keeps a cut title whole; none when it replaces the details
// or adds nothing. Undo takes back exactly this.
std::optional<std::string> appended_details(const Action::UpdateTask& update);

// Runs the prepared task update with its eleven parameters, in this order;
// returns the rows changed. Fails with the database error, and with the range
// error when the statement does not take exactly eleven parameters.
struct TaskUpdateValues {
  std::string_view task_id;
  std::optional<std::string_view> title;
  std::optional<std::string_view> replace_details;
  std::optional<std::string_view> priority;
  std::optional<std::string_view> status;
  std::optional<std::string_view> due_date;
  std::optional<std::string_view> append_details;
  std::optional<std::string_view> due_time;
  std::optional<std::string_view> project_id;
  bool stop_repeat = false;
  std::optional<std::string_view> repeat;
};
DbResult<int> run_task_update(Statement& statement, const TaskUpdateValues& values);

// Which occurrence a tick of a repeating task is for.
struct TickSlot {
  enum class Kind {
    NoOccurrence,  // the rule falls on no day in reach
    NotDueYet,     // its first day from `day` is later: `day` holds that day
    AlreadyDone,   // today's occurrence is already ticked
    Tick,          // tick `day`; `next` is the following occurrence day
  };
  Kind kind = Kind::NoOccurrence;
  occurrences::DayNumber day = 0;
  occurrences::DayNumber next = 0;
  bool operator==(const TickSlot&) const = default;
};
TickSlot choose_tick_slot(const occurrences::RepeatRule& rule, occurrences::DayNumber day,
                          occurrences::DayNumber today, bool done);

// The entry of a list that a to-do action means: by its id when one is given
// (and not blank), else by its words. None when nothing or several match.
DbResult<std::optional<TodoEntry>> find_todo_entry(Store& store, std::string_view list_id,
                                                   const std::optional<std::string>& entry_id,
                                                   std::string_view words);
// By words alone: the one entry whose lower-cased body equals the lower-cased
// trimmed words, else the one that contains them or is contained in them.
DbResult<std::optional<TodoEntry>> find_todo_entry_by_text(Store& store, std::string_view list_id,
                                                           std::string_view words);

}  // namespace vantu::store

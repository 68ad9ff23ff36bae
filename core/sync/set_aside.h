// Remote operations that could not be applied when they were pulled. The page
// applier keeps each in quarantined_ops, exactly as it arrived, and the log
// cursor moves on past it; later changes of the same row wait behind it. From
// here the user lists, retries and discards them, and every sync round
// retries them in log order, drops stale ones and counts what remains.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::store {

// One set-aside operation as the web interface lists it; the member order is
// the JSON key order.
struct UnappliedChange {
  std::string op_id;
  std::string project_id;
  std::int64_t seq = 0;
  std::string entity;
  std::string entity_id;
  bool deleted = false;
  std::string fields;  // the stored JSON text, as a string
  std::string reason;
  std::string first_seen;
  std::int64_t attempts = 0;

  bool operator==(const UnappliedChange&) const = default;
};

json::Value to_json(const UnappliedChange& change);

// The failure of a retry or discard whose row is gone.
inline constexpr std::string_view kNoLongerSetAside = "that change is no longer set aside";
// How many failed tries a task operation waiting for another project needs
// before a quiet round may drop it.
inline constexpr std::int64_t kStaleAttempts = 3;
// What a departure kept aside for a task that never arrives goes once this
// many days have passed since the departure applied here and at least
// kKeptCleanRounds rounds of the account that received it have since pulled
// every log they take without failure. Time and clean rounds, never rounds
// alone: a device offline or failing keeps them for the arrival.
inline constexpr std::int64_t kKeptDays = 7;
inline constexpr std::int64_t kKeptCleanRounds = 3;

// Every project's set-aside operations, most recently first seen first, then
// by descending position; one unreadable row fails the listing.
std::expected<std::vector<UnappliedChange>, std::string> list_set_aside_ops(Store& store);

// Replays the stored operation through apply_op in its own transaction with
// the applying flag raised, and removes its row when it goes through. Any
// failure rolls everything back, then records the failure text as the row's
// reason with one more attempt, and is returned.
std::expected<void, std::string> retry_set_aside_op(Store& store, std::string_view op_id);

// The same inside the caller's transaction (the applying flag already
// raised), for a change whose turn has come while another applies. A failed
// replay rolls back to where it began, keeps the row as it was and answers
// false.
std::expected<bool, std::string> replay_set_aside_op_within(Store& store, std::string_view op_id);

// Removes the row and nothing else: operations waiting behind it stay and are
// retried by the next round.
std::expected<void, std::string> discard_set_aside_op(Store& store, std::string_view op_id);

std::expected<std::vector<std::string>, std::string> projects_with_set_aside_ops(Store& store);

// Retries the project's set-aside operations in log order. A row whose retry
// failed holds back the later ones of the same row for this pass, except a
// task delete, and a task's whole row behind changes that only wait for
// where the task is filed, which are always tried and release the task when
// they go through (the whole row drops those changes). A row whose task this
// log said left (kTaskLeftLogReason) is not tried until the task arrives in
// the log again, and holds back none of its row's later ones meanwhile (they
// could write nothing here either); the user still retries or discards it. Returns how many went through; never fails.
std::uint64_t retry_set_aside_ops_in_round(Store& store, std::string_view project_id);

// Drops the task operations of `project_id` that wait for another project
// to give their task up, once they failed kStaleAttempts times and neither
// project received anything this round (`quiet` answers that for a project
// id). Returns the rows deleted.
std::expected<std::uint64_t, std::string> drop_stale_set_aside_task_ops(
    Store& store, std::string_view project_id, const std::function<bool(std::string_view)>& quiet);

std::expected<std::int64_t, std::string> count_set_aside_ops(Store& store, std::string_view project_id);

}  // namespace vantu::store

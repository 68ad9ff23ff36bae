// The sync engine's triggers and bookkeeping tables in the store: the outbox
// triggers that queue an operation for every change of a row of a shared
// project inside the writer's own transaction, and the tables that remember
// the folder placement and AI exclusion last published for each project.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/store.h"

namespace vantu::store {

// The synced columns of tasks and projects, in the key order of their JSON.
// `project_id` is not a task field: it names which log an operation is in.
inline constexpr std::array<std::string_view, 11> kTaskFields{
    "origin", "remind_offset", "title",    "details",          "priority", "status",
    "completed_at", "due_date", "due_time", "estimate_minutes", "repeat"};
inline constexpr std::array<std::string_view, 2> kProjectFields{"name", "archived_at"};

// "json_object('c1', ALIAS.c1,\n'c2', ALIAS.c2)" over the columns in order.
std::string json_object_of_columns(std::span<const std::string_view> columns, std::string_view alias);

// The JSON of the listed columns of NEW whose values differ from OLD (NULL
// compared safely); the text '{}' when none changed.
std::string changed_fields_expression(std::span<const std::string_view> columns);

// SQL expressions of a queued row's new op id and of its client_ts, now.
inline constexpr std::string_view kNewOpIdSql = "lower(hex(randomblob(16)))";
inline constexpr std::string_view kClientTsSql = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

// The copy kept_task_rows keeps of comment or occurrence `x`, as what is
// given back reads it: one shape for a delete made here and one pulled.
inline constexpr std::string_view kKeptCommentRowSql =
    "json_object('body', x.body, 'author_id', x.author_id, 'author_email', x.author_email, 'origin', x.origin, "
    "'created_at', x.created_at)";
inline constexpr std::string_view kKeptOccurrenceRowSql =
    "json_object('slot', x.slot, 'done_at', x.done_at, 'origin', x.origin)";

// The SET list of an occurrence upsert's conflict: a day ticked twice keeps
// the later stamp (and its origin), an untick or a first tick is written.
inline constexpr std::string_view kLaterTickSql =
    "done_at = CASE WHEN occurrences.done_at > excluded.done_at THEN occurrences.done_at ELSE excluded.done_at END, "
    "origin = CASE WHEN occurrences.done_at > excluded.done_at THEN occurrences.origin ELSE excluded.origin END";

// Whether a comment or occurrence (`entity`) row `id_ref` leaving the log of
// `project_ref` with its task holds this device's own words that the log may
// never have taken (still queued there, or pushed with its echo not pulled
// yet), then the account that queued them: the requeue and requeue_owner of
// kept_task_rows.
std::string own_words_columns(std::string_view entity, std::string_view project_ref, std::string_view id_ref);

// Queues the comments written here and never sent (a sent one has its
// author, and a resend would stamp the sender as its author) and every tick
// of the tasks `tasks_where` (on tasks `t`) picks, in the log each task is in
// now: words written while their project was private would otherwise never
// leave this device. `comments_where` (on `c`) and `ticks_where` (on `o`)
// pick among them otherwise. One statement for comments, one for ticks.
std::array<std::string, 2> unsent_rows_sql(std::string_view tasks_where,
                                           std::string_view comments_where = "c.author_id IS NULL",
                                           std::string_view ticks_where = "1");

// Drops and creates again, in one transaction, the ten outbox triggers, so
// the database always holds the current definitions, and makes the table of
// task operations this device pushed whose echo it has not pulled yet
// (`pushed_task_ops`), the table of the tasks each log said left it
// (`task_departures`, written by the applier) and the index of queued rows
// by entity; programs that do not know them leave them alone. Every open
// runs it.
DbResult<void> install_outbox_triggers(Store& store);

// ---- Published placement and AI exclusion ------------------------------------
// The tables are made on first use by the listings, not by the schema; the
// marks are only called after a listing in the same round made them.

struct PendingPlacement {
  std::string project_id;
  std::optional<std::string> folder;  // none: not filed
  bool operator==(const PendingPlacement&) const = default;
};

struct PendingAiExclusion {
  std::string project_id;
  bool excluded = false;
  bool operator==(const PendingAiExclusion&) const = default;
};

// Projects whose folder name differs from the one last published, by id.
std::expected<std::vector<PendingPlacement>, std::string> pending_placements(Store& store);
// Projects with no published exclusion or a different one, by id.
std::expected<std::vector<PendingAiExclusion>, std::string> pending_ai_exclusions(Store& store);
std::expected<void, std::string> mark_placement_published(Store& store, std::string_view project_id,
                                                          std::optional<std::string_view> folder);
std::expected<void, std::string> mark_ai_exclusion_published(Store& store, std::string_view project_id, bool excluded);

}  // namespace vantu::store

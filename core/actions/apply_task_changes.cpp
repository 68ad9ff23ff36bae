// Applying the kinds that change one aspect of an existing task: deleting,
// completing, ticking an occurrence, estimates, reminders and links. Each
// reads what undo will need before it overwrites it.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "core/actions/apply.h"
#include "core/actions/apply_internal.h"
#include "core/base/ids.h"
#include "core/store/time.h"
#include "shared/capture_words.h"
#include "shared/prompt_text.h"
#include "shared/base/quote.h"
#include "shared/remind_offset.h"
#include "shared/base/unicode.h"

namespace vantu::store {

// Decides what ticking on a given day means, without touching the store. With a rule of every 3
// days from 2025-01-01, a tick on 1 January gives Tick with 4 January as the next day, while one
// on 2 January gives NotDueYet with 4 January. The last field is 0 for the outcomes that have no
// next day to move to.
TickSlot choose_tick_slot(const occurrences::RepeatRule& rule, occurrences::DayNumber day,
                          occurrences::DayNumber today, bool done) {
  auto first = occurrences::first_matching_day(rule, day);
  if (!first) return {};
  if (*first > day) return TickSlot{TickSlot::Kind::NotDueYet, *first, 0};
  // The done flag describes today's occurrence, so it is ignored when day is some other date.
  if (day == today && done) return TickSlot{TickSlot::Kind::AlreadyDone, day, 0};
  // The search starts at day + 1 because day itself matches the rule and would be returned again.
  auto next = occurrences::first_matching_day(rule, day + 1);
  if (!next) return {};
  return TickSlot{TickSlot::Kind::Tick, day, *next};
}

namespace apply_detail {
namespace {

// A failed count reads as zero, so trouble with a count does not hold up the caller.
std::int64_t count_or_zero(Store& store, std::string_view sql, std::string_view task_id) {
  auto n = query_row(store, sql, read_int64, task_id);
  return n ? *n : 0;
}

// None, or Some("text") with the text quoted, for the link diagnostics.
std::string debug_opt(const OptText& text) { return text ? "Some(" + quote::debug(*text) + ")" : "None"; }

// Only blankness is tested; the returned view is the untrimmed text. It points into the caller's
// string, which must outlive it.
std::optional<std::string_view> non_blank(const OptText& text) {
  if (!text || unicode::trim(*text).empty()) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// Checks the project, reads the row, counts what hangs off it, and only then deletes. A refusal
// leaves a note and returns an empty Step, whereas a failing DELETE is returned as an error.
Step apply_one(ApplyContext& ctx, Action::DeleteTask& a) {
  if (a.project && !unicode::trim(*a.project).empty()) {
    std::string_view said = unicode::trim(*a.project);
    // The inner join yields no row for a task without a project, and that case then reads as "no
    // project" in the comparison and in the note.
    auto name = query_row(
        ctx.store, "SELECT p.name FROM tasks t JOIN projects p ON p.id = t.project_id WHERE t.id = ?1",
        [](const Row& r) { return r.opt_text(0); }, a.task_id);
    std::string actual = name && *name ? **name : std::string("no project");
    // Both names are compared by folded key, so "home-life" agrees with "Home Life". A real
    // mismatch stops the delete, since the request may be about another task.
    if (capture_words::fold_key(actual) != capture_words::fold_key(said)) {
      ctx.note(fmt::format(
          "Did not delete '{}': you said it was in '{}', but that task is in '{}'. Nothing was removed.", a.title,
          said, actual));
      return {};
    }
  }

  // This copy is what undo restores from, so it must be read before the row goes. If the read
  // fails, the delete is called off: otherwise the task would be lost with nothing to bring it
  // back.
  auto before = query_row(ctx.store, kPrevTaskSelect, read_prev_task, a.task_id);
  if (!before) {
    if (before.error().is_no_rows()) {
      ctx.note(fmt::format("No task '{}' to delete - it may already be gone", a.title));
    } else {
      ctx.note(fmt::format(
          "Couldn't read '{}' before deleting it ({}), so nothing was deleted and the task is still there. Try again.",
          a.title, sqlite_error_message(before.error())));
    }
    return {};
  }

  // These counts have to come before the delete, which also affects rows that refer to the task. A
  // link counts whichever side the task is on, so one from T2 to T1 is included when T1 is
  // deleted.
  DeletedWith lost;
  lost.attachments = count_or_zero(ctx.store, "SELECT COUNT(*) FROM attachments WHERE task_id = ?1", a.task_id);
  lost.links =
      count_or_zero(ctx.store, "SELECT COUNT(*) FROM task_links WHERE from_task = ?1 OR to_task = ?1", a.task_id);
  lost.calendar_event =
      count_or_zero(ctx.store, "SELECT COUNT(*) FROM calendar_events WHERE task_id = ?1", a.task_id) >= 1;

  auto deleted = execute(ctx.store, "DELETE FROM tasks WHERE id = ?1", a.task_id);
  if (!deleted) return std::unexpected(deleted.error());
  // previous and lost are filled only when a row was really removed, so an action without them has
  // nothing to undo.
  if (*deleted > 0) {
    a.previous = std::move(*before);
    a.lost = lost;
    ctx.applied.tasks_deleted.push_back(a.title);
  }
  return {};
}

// Marks the task done and, when its repeat text parses as a rule, clears the repeat so that the
// series ends. Both old values are read first because the update overwrites them. An unknown id
// matches no row, adds nothing to the count and leaves no note.
Step apply_one(ApplyContext& ctx, Action::CompleteTask& a) {
  struct TaskRow {
    OptText repeat;
    bool done = false;
  };
  // Comparing a null status gives null in SQL, not false, so the null check makes such a task
  // count as not done.
  auto row = query_optional(
      ctx.store, "SELECT repeat, status = 'done' FROM tasks WHERE id = ?1",
      [](const Row& r) { return TaskRow{r.opt_text(0), !r.is_null(1) && r.flag(1)}; }, a.task_id);
  if (!row) return std::unexpected(row.error());
  OptText text = *row ? (*row)->repeat : std::nullopt;
  // Text that does not parse, such as "whenever", is left in the column and is not reported as
  // stopped.
  const bool stop = text && occurrences::parse_repeat_rule(*text).has_value();

  // A task done already keeps the time it was done at.
  auto changed = execute(ctx.store,
                         "UPDATE tasks SET status = 'done', completed_at = CASE WHEN status = 'done' "
                         "THEN COALESCE(completed_at, datetime('now')) ELSE datetime('now') END, "
                         "repeat = CASE WHEN ?2 = 1 THEN NULL ELSE repeat END WHERE id = ?1",
                         a.task_id, static_cast<std::int64_t>(stop ? 1 : 0));
  if (!changed) return std::unexpected(changed.error());
  // SQLite counts a matched row even when its values stay the same, so completing a task that was
  // already done still adds one here; a.changed below tells the two cases apart.
  ctx.applied.tasks_completed += static_cast<std::uint64_t>(*changed);
  if (*changed > 0 && stop) a.stopped_repeat = text;
  // Undo reopens only a task this completion closed.
  if (*changed > 0) a.changed = !(*row)->done;
  return {};
}

// Ticks today's occurrence of a repeating task and moves the due date to the next matching day. An
// unknown task, one without a repeat and one whose repeat does not parse all return quietly, with
// no note. The old due date and tick are read before anything is written.
Step apply_one(ApplyContext& ctx, Action::TickOccurrence& a) {
  struct TaskRow {
    std::string title;
    OptText repeat;
    OptText due_time;
    OptText due_date;
  };
  auto task = query_optional(
      ctx.store, "SELECT title, repeat, due_time, due_date FROM tasks WHERE id = ?1",
      [](const Row& r) { return TaskRow{r.text(0), r.opt_text(1), r.opt_text(2), r.opt_text(3)}; }, a.task_id);
  if (!task) return std::unexpected(task.error());
  if (!*task || !(*task)->repeat) return {};
  const TaskRow& row = **task;
  auto rule = occurrences::parse_repeat_rule(*row.repeat);
  if (!rule) return {};

  const occurrences::DayNumber today = today_date(current_timezone());
  // The slot joins the day and the due time, as in 2025-03-07T07:30, and the occurrence id is
  // built from the task id and that slot. The same tick therefore always leads to the same row,
  // which both the lookup and the upsert below rely on.
  const std::string slot = occurrences::format_slot(today, view_of(row.due_time));
  const std::string occurrence_id = occurrences::occurrence_id(a.task_id, slot);

  auto done_at = query_optional(ctx.store, "SELECT done_at FROM occurrences WHERE id = ?1",
                                [](const Row& r) { return r.opt_text(0); }, occurrence_id);
  if (!done_at) return std::unexpected(done_at.error());
  // No row at all and a row whose done_at was cleared both end up as nullopt, meaning not ticked.
  OptText previous_done_at = *done_at ? **done_at : std::nullopt;

  // Today is passed as both the day and today, so the done flag counts and a second tick on the
  // same day ends as AlreadyDone.
  TickSlot choice = choose_tick_slot(*rule, today, today, previous_done_at.has_value());
  switch (choice.kind) {
    case TickSlot::Kind::NoOccurrence:
    case TickSlot::Kind::AlreadyDone:
      return {};
    case TickSlot::Kind::NotDueYet: {
      // The note prefers the readable label, such as "tomorrow", and falls back to the plain date
      // when there is none.
      auto label = occurrences::next_occurrence_label(*rule, view_of(row.due_time), today);
      ctx.note(fmt::format("\"{}\" is not due yet (next due {})", prompt_text::replace_invisible(row.title),
                           label ? *label : occurrences::format_date(choice.day)));
      return {};
    }
    case TickSlot::Kind::Tick:
      break;
  }

  // A row left over from a tick that was later undone has the same id, so the insert turns into an
  // update of its done_at and origin instead of failing.
  auto ticked = execute(ctx.store,
                        "INSERT INTO occurrences (id, task_id, slot, done_at, origin) "
                        "VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'voice') "
                        "ON CONFLICT(id) DO UPDATE SET done_at = excluded.done_at, origin = excluded.origin",
                        occurrence_id, a.task_id, slot);
  if (!ticked) return std::unexpected(ticked.error());
  auto moved = execute(ctx.store, "UPDATE tasks SET due_date = ?1 WHERE id = ?2", occurrences::format_date(choice.next),
                       a.task_id);
  if (!moved) return std::unexpected(moved.error());
  // The timestamp is made by SQLite inside the statement, so it is read back to record the value
  // that was actually stored.
  auto written_at = query_row(ctx.store, "SELECT done_at FROM occurrences WHERE id = ?1",
                              [](const Row& r) { return r.opt_text(0); }, occurrence_id);
  if (!written_at) return std::unexpected(written_at.error());

  // row was read before the writes, so row.due_date is still the old date. previous_done_at is
  // empty by now, because an occurrence already ticked today returned above.
  a.ticked = Ticked{occurrence_id, slot, previous_done_at, row.due_date};
  a.after = AfterTick{std::move(*written_at), occurrences::format_date(choice.next)};
  ctx.applied.tasks_updated += 1;
  return {};
}

Step apply_one(ApplyContext& ctx, Action::SetEstimate& a) {
  // Values outside 5 to 480 are pulled to the nearest end without a note: 2 becomes 5 and 1000
  // becomes 480.
  const std::int64_t minutes = std::clamp<std::int64_t>(a.minutes, 5, 480);
  auto before = query_row(ctx.store, "SELECT estimate_minutes FROM tasks WHERE id = ?1",
                          [](const Row& r) { return r.opt_int64(0); }, a.task_id);
  // A stored value that cannot be read as a number lands here too. It is left alone, because
  // overwriting it would lose something undo could not put back.
  if (!before) {
    if (before.error().is_no_rows()) {
      ctx.note(fmt::format("Couldn't set an estimate: no task '{}' to put it on", a.task_id));
    } else {
      ctx.note(fmt::format("Couldn't read the current estimate for '{}' ({}), so it was left alone.", a.task_id,
                           sqlite_error_message(before.error())));
    }
    return {};
  }
  auto written = execute(ctx.store, "UPDATE tasks SET estimate_minutes = ?1 WHERE id = ?2", minutes, a.task_id);
  if (!written) return std::unexpected(written.error());
  // An empty PrevEstimate value means the task had no estimate before. The after value is the
  // clamped number, matching the column and not the request.
  a.previous = PrevEstimate{*before};
  a.after = PrevEstimate{minutes};
  ctx.applied.estimates_set += 1;
  return {};
}

Step apply_one(ApplyContext& ctx, Action::SetReminder& a) {
  // Everything below works on a.task_id, so the task has to be settled first. When none is found
  // the step ends here.
  auto found = resolve_action_task(ctx, a.task_id, a.task_title, "remind you about", "no reminder was set");
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};

  // The offset is tested exactly as given, so " 15m" with its leading space is refused. "off"
  // passes this check and is handled below.
  if (!sync_types::is_valid_remind_offset(a.offset)) {
    ctx.note(fmt::format(
        "'{}' is not a reminder Vantu understands, so nothing was set. Try a number of minutes before the task is due, "
        "up to a week, a time like 18:05, or a date and time like 1 October at 09:00.",
        a.offset));
    return {};
  }

  // The outer optional says whether the task row exists, the inner one whether it had a reminder.
  // Both are needed: no row means refusal, while an empty inner value is a valid previous state.
  auto before = query_optional(ctx.store, "SELECT remind_offset FROM tasks WHERE id = ?1",
                               [](const Row& r) { return r.opt_text(0); }, a.task_id);
  if (!before) {
    ctx.note(fmt::format("Couldn't read the current reminder for '{}' ({}), so it was left alone.", a.task_id,
                         sqlite_error_message(before.error())));
    return {};
  }

  const bool off = a.offset == "off";
  if (!off) {
    auto due_time = query_optional(ctx.store, "SELECT due_time FROM tasks WHERE id = ?1",
                                   [](const Row& r) { return r.opt_text(0); }, a.task_id);
    if (!due_time) return std::unexpected(due_time.error());
    // This note is only a warning: the offset is still written below and starts to work once the
    // task gets a time.
    if (*due_time && !**due_time) {
      ctx.note(
          "That task has no time of day, so the reminder has nothing to count back from and will not fire until you "
          "give it one.");
    }
  }
  if (!*before) {
    ctx.note(fmt::format("No task '{}' to remind you about, so no reminder was set.", a.task_id));
    return {};
  }

  // "off" is stored as null, so a task whose reminder was turned off looks the same as one that
  // never had any.
  auto written = execute(ctx.store, "UPDATE tasks SET remind_offset = ?1 WHERE id = ?2",
                         off ? std::optional<std::string_view>() : std::optional<std::string_view>(a.offset),
                         a.task_id);
  if (!written) return std::unexpected(written.error());
  a.previous = PrevReminder{**before};
  a.after = PrevReminder{off ? std::nullopt : OptText(a.offset)};
  ctx.applied.reminders_set += 1;
  return {};
}

Step apply_one(ApplyContext& ctx, Action::LinkTasks& a) {
  // Anything other than "blocks" is stored as "related", so a kind such as "depends" does not
  // fail.
  const std::string_view kind = a.kind == "blocks" ? "blocks" : "related";
  // A blank id is passed on as absent, so that it is not looked up as if it were a real id.
  auto from = resolve_task_id(ctx.store, non_blank(a.from_task_id), view_of(a.from_title), ctx.created_titles);
  if (!from) return std::unexpected(from.error());
  auto to = resolve_task_id(ctx.store, non_blank(a.to_task_id), view_of(a.to_title), ctx.created_titles);
  if (!to) return std::unexpected(to.error());
  // An unresolved side is only logged to stderr; Applied gets no note and no count.
  if (!*from || !*to) {
    std::fprintf(stderr, "voice link_tasks: could not resolve both sides (%s/%s -> %s/%s)\n",
                 debug_opt(a.from_task_id).c_str(), debug_opt(a.from_title).c_str(), debug_opt(a.to_task_id).c_str(),
                 debug_opt(a.to_title).c_str());
    return {};
  }
  // This check must follow the lookup, because one side may come as an id and the other as a
  // title, and only the resolved ids show that they are the same task.
  if (**from == **to) {
    std::fprintf(stderr, "voice link_tasks: refusing self-link\n");
    return {};
  }
  std::string id = ids::new_ulid();
  // A link that is already there inserts zero rows and is not an error. link_id then stays empty
  // and the count does not move, so link_id only ever names a link this action made.
  auto inserted = execute(ctx.store,
                          "INSERT OR IGNORE INTO task_links (id, from_task, to_task, kind) VALUES (?1, ?2, ?3, ?4)", id,
                          **from, **to, kind);
  if (!inserted) return std::unexpected(inserted.error());
  if (*inserted > 0) a.link_id = std::move(id);
  ctx.applied.links_created += static_cast<std::uint64_t>(*inserted);
  return {};
}

// Removes links in both directions and of every kind, so T1 blocks T2 together with T2 related to
// T1 counts as two.
Step apply_one(ApplyContext& ctx, Action::UnlinkTasks& a) {
  auto removed = execute(ctx.store,
                         "DELETE FROM task_links "
                         "WHERE (from_task = ?1 AND to_task = ?2) OR (from_task = ?2 AND to_task = ?1)",
                         a.from_task_id, a.to_task_id);
  if (!removed) return std::unexpected(removed.error());
  ctx.applied.links_removed += static_cast<std::uint64_t>(*removed);
  return {};
}

}  // namespace apply_detail
}  // namespace vantu::store

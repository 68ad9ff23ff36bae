// Applying create_task and update_task: the two kinds that write task fields
// from the organizer's words.
#include <fmt/format.h>

#include <algorithm>

#include "core/actions/apply.h"
#include "core/actions/apply_internal.h"
#include "core/base/ids.h"
#include "core/language/research.h"
#include "core/store/time.h"
#include "core/text/text.h"
#include "shared/prompt_text.h"
#include "shared/base/unicode.h"

namespace vantu::store {

namespace {

// A null parameter means "leave the column alone", so this statement cannot clear a title,
// priority or date. ?7 is text to append and wins over the replacement in ?3: onto 'old' it gives
// 'old', a blank line, then the new text, and onto null or empty details it stands alone. SQLite
// reads column names on the right as the row was before the update, so the due_time case must
// repeat COALESCE(?6, due_date) to see the resulting date. Without a date, the time goes too.
constexpr std::string_view kUpdateTaskSql =
    "UPDATE tasks SET "
    "title = COALESCE(?2, title), "
    "details = CASE WHEN ?7 IS NOT NULL THEN "
    "CASE WHEN details IS NULL OR details = '' THEN ?7 ELSE details || char(10) || char(10) || ?7 END "
    "ELSE COALESCE(?3, details) END, "
    "priority = COALESCE(?4, priority), "
    "status = COALESCE(?5, status), "
    "due_date = COALESCE(?6, due_date), "
    "due_time = CASE WHEN COALESCE(?6, due_date) IS NULL THEN NULL ELSE COALESCE(?8, due_time) END, "
    "completed_at = CASE ?5 WHEN 'done' THEN datetime('now') WHEN 'open' THEN NULL ELSE completed_at END, "
    "project_id = COALESCE(?9, project_id), "
    "repeat = CASE WHEN ?10 = 1 THEN NULL ELSE COALESCE(?11, repeat) END "
    "WHERE id = ?1";

// A title as the store keeps it, with the line that saves a cut title whole.
struct PreparedTitle {
  std::string title;
  std::optional<std::string> full_title_line;  // "Full title: ..." when cut
  // Stays 0 for a title that fits, so read it only when full_title_line is set.
  std::size_t full_length = 0;                 // characters of the uncut title
};

// Both kinds and appended_details prepare titles here, which keeps the stored title and the line
// saved in the details in step. Blankness is judged after cleaning, so a title of spaces and
// zero-width characters gives nullopt.
std::optional<PreparedTitle> prepare_title(std::string_view given) {
  auto limited = text::limit_title(given);
  // A title is never blank; one that cleans down to nothing is no title.
  if (unicode::trim(limited.title).empty()) return std::nullopt;
  PreparedTitle out{std::move(limited.title), std::nullopt, 0};
  if (limited.full) {
    out.full_length = unicode::char_count(*limited.full);
    out.full_title_line = "Full title: " + *limited.full;
  }
  return out;
}

std::string long_title_note(std::size_t length) {
  return fmt::format(
      "That title was {} characters - kept the first {} and put the whole thing in the task's details. Titles are "
      "re-sent in every later capture, so a long one costs more than the capture it arrived on.",
      length, text::TITLE_LIMIT);
}

// `text`, then a blank line and `line` when there is one.
std::string with_full_title(std::string text, const std::optional<std::string>& line) {
  if (line) {
    text += "\n\n";
    text += *line;
  }
  return text;
}

}  // namespace

// Gives the text for ?7. It is nullopt when details are being replaced, because apply_one then
// joins the full title line to the replacement itself. With no appended text, a cut title still
// yields its line alone.
std::optional<std::string> appended_details(const Action::UpdateTask& a) {
  if (a.details) return std::nullopt;
  std::optional<std::string> full_title_line;
  if (a.title) {
    if (auto title = prepare_title(*a.title)) full_title_line = std::move(title->full_title_line);
  }
  if (!a.append_details) return full_title_line;
  return with_full_title(prompt_text::replace_invisible_multiline(unicode::trim(*a.append_details)), full_title_line);
}

// The arguments are bound by position and must follow ?1 to ?11 in kUpdateTaskSql: append_details
// is ?7, between due_date and due_time. stop_repeat is bound as an integer because the SQL
// compares ?10 with 1.
DbResult<int> run_task_update(Statement& statement, const TaskUpdateValues& v) {
  if (auto bound = statement.bind_all(v.task_id, v.title, v.replace_details, v.priority, v.status, v.due_date,
                                      v.append_details, v.due_time, v.project_id,
                                      static_cast<std::int64_t>(v.stop_repeat ? 1 : 0), v.repeat);
      !bound) {
    return std::unexpected(bound.error());
  }
  return statement.run();
}

namespace apply_detail {

// Returning {} after a note passes over this one action, while an unexpected result fails the
// caller's list. The title and the repeat are checked before the project is looked up, so a
// refused task does not leave a new project behind.
Step apply_one(ApplyContext& ctx, Action::CreateTask& a) {
  auto title = prepare_title(a.title);
  if (!title) {
    ctx.note(fmt::format("Not added: a task in '{}' had no title", prompt_text::replace_invisible(a.project)));
    return {};
  }

  // A date in another shape, such as "7 March", is dropped without a note and the task is still
  // added.
  const std::optional<std::string> due_date = has_date_shape(a.due_date) ? a.due_date : std::nullopt;
  std::optional<std::string> repeat;
  if (a.repeat) {
    // The rule is anchored on the due date, or on today without one: "weekly:fri" due 2025-03-07
    // is stored as "weekly:fri;from=2025-03-07".
    repeat = anchor_repeat_rule(*a.repeat, view_of(due_date), today_date(current_timezone()));
    if (!repeat) {
      ctx.note(fmt::format("Not added: '{}' asked to repeat in a way Vantu can't keep",
                           prompt_text::replace_invisible(a.title)));
      return {};
    }
  }

  // Two layers of failure: the outer error is the store's and ends the call, the inner one is a
  // sentence refusing the name and only becomes a note.
  auto project = find_or_create_project(ctx, a.project);
  if (!project) return std::unexpected(project.error());
  if (!*project) {
    ctx.note(project->error());
    return {};
  }
  const std::string& project_id = **project;

  std::string id = ids::new_ulid();
  std::optional<std::string> details;
  if (a.details) {
    details = with_full_title(prompt_text::replace_invisible_multiline(*a.details), title->full_title_line);
  } else {
    details = title->full_title_line;
  }
  if (title->full_title_line) ctx.note(long_title_note(title->full_length));

  std::optional<std::string> due_time;
  // A time is kept only beside a date. "9:5" becomes "09:05", and "25:00" becomes null.
  if (due_date) due_time = normalize_due_time(view_of(a.due_time));
  std::optional<std::int64_t> estimate;
  // Out-of-range estimates are pulled in and not refused: 2 becomes 5 and 1000 becomes 480.
  if (a.estimate_minutes) estimate = std::clamp<std::int64_t>(*a.estimate_minutes, 5, 480);

  auto inserted = execute(ctx.store,
                          "INSERT INTO tasks (id, project_id, origin, title, details, priority, due_date, due_time, "
                          "estimate_minutes, repeat) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                          id, project_id, task_origin_word(ctx.origin), title->title, details,
                          normalize_priority(view_of(a.priority)), due_date, due_time, estimate, repeat);
  if (!inserted) return std::unexpected(inserted.error());

  // Lets a later action in the same list name this task by title: "BUY MILK " finds "Buy milk".
  // The key is the uncut title, and a second task of the same title takes the entry over.
  ctx.created_titles.insert_or_assign(unicode::to_lower(unicode::trim(a.title)), id);
  a.created_id = id;
  ctx.applied.tasks_created.push_back(a.title);

  // The stored name may be spelled differently from the request ("home life" lands in "Home
  // Life"). The task is already inserted, so a failed read falls back to the requested name.
  auto name = query_row(ctx.store, "SELECT name FROM projects WHERE id = ?1", read_text, project_id);
  ctx.applied.tasks_created_where.push_back(Landed{a.title, name ? *name : a.project, due_date});
  return {};
}

Step apply_one(ApplyContext& ctx, Action::UpdateTask& a) {
  auto found = resolve_action_task(ctx, a.task_id, a.task_title, "update", "nothing was changed");
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};

  // Taken before the write: it supplies the old due date, repeat and details below and becomes the
  // record for undo.
  auto before = query_optional(ctx.store, kPrevTaskSelect, read_prev_task, a.task_id);
  if (!before) return std::unexpected(before.error());
  const std::optional<PrevTask>& previous = *before;

  std::optional<std::string_view> status;
  // Only the exact lowercase words count. "Done" leaves status null, and the rest of the update
  // still goes ahead.
  if (a.status && (*a.status == "done" || *a.status == "open")) status = *a.status;

  const std::optional<std::string> due_date = has_date_shape(a.due_date) ? a.due_date : std::nullopt;
  std::optional<std::string> repeat;
  if (a.repeat) {
    std::optional<std::string_view> anchor = view_of(due_date);
    // The anchor is the new due date, else the stored one, else today.
    if (!anchor && previous) anchor = view_of(previous->due_date);
    repeat = anchor_repeat_rule(*a.repeat, anchor, today_date(current_timezone()));
    if (!repeat) {
      ctx.note("Not changed: that isn't a repeat Vantu can keep");
      return {};
    }
  }

  // Finishing a repeating task ends its repeat, unless the same update gives a new rule. A stored
  // rule that does not parse is left as it is.
  const bool stop_repeat = status == "done" && !a.repeat && previous && previous->repeat &&
                           occurrences::parse_repeat_rule(*previous->repeat).has_value();

  // Before anything is noted about the update, since a refused name passes
  // the whole update over.
  std::optional<std::string> project_id;
  if (a.project && !unicode::trim(*a.project).empty()) {
    auto project = find_or_create_project(ctx, unicode::trim(*a.project));
    if (!project) return std::unexpected(project.error());
    if (!*project) {
      ctx.note(project->error());
      return {};
    }
    project_id = std::move(**project);
  }

  // A title that cleans down to nothing changes nothing.
  std::optional<PreparedTitle> title;
  if (a.title) title = prepare_title(*a.title);
  const std::optional<std::string> full_title_line = title ? title->full_title_line : std::nullopt;

  std::optional<std::string> replace_details;
  std::optional<std::string> append = appended_details(a);
  if (a.details) {
    replace_details = with_full_title(prompt_text::replace_invisible_multiline(*a.details), full_title_line);
  }

  // An append that restates a line of the old details cannot simply be added at the end, so the
  // merge builds the whole text here. Research already in the old details goes stale when a slot
  // it rested on is restated: the block is stripped and the slots are reported.
  if (append && previous && previous->details) {
    const std::string& old_details = *previous->details;
    if (auto merged = research::keep_research_block(old_details, *append)) {
      auto slots = research::canonical_needs(merged->carried);
      bool has_research = false;
      for (bool in_block : research::research_line_mask(old_details)) has_research = has_research || in_block;
      if (!slots.empty() && has_research) {
        std::string stripped = research::strip_research(old_details);
        ctx.applied.research_stale.push_back(StaleResearch{a.task_id, slots});
        auto again = research::keep_research_block(stripped, *append);
        replace_details = again ? std::move(again->details) : std::move(stripped);
      } else {
        replace_details = std::move(merged->details);
      }
      // The merged text travels as a replacement in ?3, and a leftover append in ?7 would override
      // it.
      append.reset();
      // Undo puts the old details back while the task still holds these.
      a.merged_details = replace_details;
    }
  }

  if (full_title_line) ctx.note(long_title_note(title->full_length));

  std::optional<std::string> priority;
  if (a.priority) priority = normalize_priority(*a.priority);
  // Normalised even without a new date, since the SQL checks the time against the stored date as
  // well.
  std::optional<std::string> due_time = normalize_due_time(view_of(a.due_time));

  auto statement = ctx.store.prepare_cached(kUpdateTaskSql);
  if (!statement) return std::unexpected(statement.error());
  // These are views into the locals above and into the action, which must stay alive until the
  // statement has run.
  TaskUpdateValues values{
      .task_id = a.task_id,
      .title = title ? std::optional<std::string_view>(title->title) : std::nullopt,
      .replace_details = view_of(replace_details),
      .priority = view_of(priority),
      .status = status,
      .due_date = view_of(due_date),
      .append_details = view_of(append),
      .due_time = view_of(due_time),
      .project_id = view_of(project_id),
      .stop_repeat = stop_repeat,
      .repeat = view_of(repeat),
  };
  auto changed = run_task_update(*statement, values);
  if (!changed) return std::unexpected(changed.error());
  ctx.applied.tasks_updated += static_cast<std::uint64_t>(*changed);
  // Set only once the statement has run, so an update passed over earlier gains no before-record
  // here.
  a.previous = previous;
  // Undo writes a before-value back only while the field still holds this.
  if (*changed > 0) {
    // The row is read back because the SQL decides the final values, such as a due time dropped
    // for want of a date.
    auto after = query_row(ctx.store, kPrevTaskSelect, read_prev_task, a.task_id);
    if (!after) return std::unexpected(after.error());
    a.after = std::move(*after);
  }
  return {};
}

}  // namespace apply_detail
}  // namespace vantu::store

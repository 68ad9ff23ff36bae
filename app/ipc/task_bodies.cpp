/*
 * Runs the dashboard's task reads and hand edits against the store and turns the results into
 * answers. A store call sits in a lambda run under the store lock, and its std::expected is
 * carried out of the lock before anything is answered or sent. Edits then pass through
 * answer_write or answer_write_null, which announce the change only on success. The list reads use
 * the stoppable form of the lock helper, while research and enhancement are handed the app and
 * take no lock here.
 */
#include "app/ipc/task_bodies.h"

#include "app/ipc/dispatcher_log.h"
#include "app/ipc/store_call.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "app/tasks/model_edits.h"
#include "core/store/comments.h"
#include "core/store/links.h"
#include "core/store/occurrences.h"
#include "core/store/task_list_changes.h"
#include "core/store/tasks.h"
#include "core/language/location.h"
#include "shared/base/unicode.h"

namespace vantu::ipc {

namespace {

// Borrows the text without copying it, so the optional passed in must outlive the view. The
// callers here pass their own parameters or locals, which stay alive until the call that uses the
// view has returned. An absent text stays absent.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

// ---- Reading ----------------------------------------------------------------------

Outcome list_tasks(const CallContext& ctx, std::optional<std::string> project_id) {
  return to_outcome(store::as_text(
      under_store_reading(ctx, [&](store::Store& s) { return store::list_tasks(s, view(project_id)); })));
}

// Answers in one of three ways: with `limit` one page, with `first` the head of the list,
// otherwise the whole list or the changes since a mark. Combinations that would leave an argument
// unused are refused up front, except `since` beside `first`, where `first` wins.
Outcome list_task_changes(const CallContext& ctx, std::optional<std::string> project_id,
                          std::optional<std::string> since, std::optional<std::int64_t> first,
                          std::optional<std::string> after, std::optional<std::int64_t> limit) {
  if (first && *first < 1) return std::unexpected(std::string("The first rows to list must be at least one."));
  // Without this, `after` would be dropped silently, as the reads further down do not look at it.
  if (after && !limit) return std::unexpected(std::string("A page of the list needs its limit."));
  if (limit) {
    // Must come before the cast to std::size_t below, where -1 would turn into a huge row count.
    if (*limit < 1) return std::unexpected(std::string("A page of the list must hold at least one row."));
    if (since || first) return std::unexpected(std::string("A page of the list is read without a mark or first rows."));
    auto page = store::as_text(under_store_reading(ctx, [&](store::Store& s) {
      return store::list_task_page(s, view(project_id), view(after), static_cast<std::size_t>(*limit));
    }));
    if (!page) return std::unexpected(page.error());
    return store::to_json(*page);
  }
  auto changes = store::as_text(under_store_reading(ctx, [&](store::Store& s) {
    // With `first` the mark is left out of the read: the rows written since a mark are not the
    // head of the list.
    return store::list_task_changes(s, view(project_id), first ? std::nullopt : view(since));
  }));
  if (!changes) return std::unexpected(changes.error());
  if (first) {
    // Most of a large list's answer is its rows made into JSON and sent: the
    // first ones alone reach the page long before the whole list does.
    auto keep = static_cast<std::size_t>(*first);
    // The size test keeps begin() + *first inside the vector. With first = 2, the rows t3, t1, t2
    // lose t2; with first = 9 nothing is cut. `order` is cut to the same length so that it names
    // no row beyond the cut.
    if (changes->tasks.size() > keep) changes->tasks.erase(changes->tasks.begin() + *first, changes->tasks.end());
    if (changes->order.size() > keep) changes->order.erase(changes->order.begin() + *first, changes->order.end());
    // A mark handed out with a cut list would let the caller read on from it and never get the
    // rows cut here, since they were not written after it.
    changes->mark.reset();
    changes->whole = false;
    changes->removed.clear();
  }
  return store::to_json(*changes);
}

Outcome get_task(const CallContext& ctx, std::string task_id) {
  return to_outcome(store::as_text(under_store(ctx, [&](store::Store& s) { return store::get_task(s, task_id); })));
}

Outcome list_task_links(const CallContext& ctx, std::string task_id) {
  return to_outcome(
      store::as_text(under_store(ctx, [&](store::Store& s) { return store::list_task_links(s, task_id); })));
}

Outcome list_occurrences(const CallContext& ctx, std::string task_id) {
  return to_outcome(under_store(ctx, [&](store::Store& s) { return store::list_occurrences(s, task_id); }));
}

Outcome list_comments(const CallContext& ctx, std::string task_id) {
  return to_outcome(under_store(ctx, [&](store::Store& s) { return store::list_comments(s, task_id); }));
}

Outcome task_location(const CallContext& ctx, std::string task_id) {
  auto task = under_store(ctx, [&](store::Store& s) { return store::get_task(s, task_id); });
  // The store's own error is kept up to here, not put through as_text, so that its message can
  // follow a sentence saying what failed.
  if (!task)
    return std::unexpected("couldn't read that task from the database: " + store::sqlite_error_message(task.error()));
  // An unknown task and a task without a place both end as null; only a failed read is an error.
  if (!*task) return json::Value(nullptr);
  return answer_value(text::location_from_details(view((*task)->details)));
}

Outcome task_calendar_link(const CallContext& ctx, std::string task_id) {
  return to_outcome(
      store::as_text(under_store(ctx, [&](store::Store& s) { return store::get_task_calendar_event(s, task_id); })));
}

std::string map_search_page() {
  // open_task_location adds "?api=1&query=" straight after this, so a configured page must end
  // before any query of its own.
  return lib::read_config_var("VANTU_MAPS_URL").value_or("https://www.google.com/maps/search/");
}

Outcome open_task_location(const CallContext& ctx, std::string task_id) {
  auto task = store::as_text(under_store(ctx, [&](store::Store& s) { return store::get_task(s, task_id); }));
  if (!task) return std::unexpected(task.error());
  // A missing task becomes a missing place, so both get the same refusal below and the opener is
  // not reached.
  auto place = *task ? text::location_from_details(view((**task).details)) : std::nullopt;
  if (!place) return std::unexpected(std::string("No location written on this task"));
  // The place is the user's own words about where they go: its length only.
  logger()->info("maps: opening a search for a {}-character place", unicode::char_count(*place));
  // Encoding keeps spaces, commas and non-ASCII letters from breaking the query: "Café, 5" becomes
  // "Caf%C3%A9%2C%205".
  std::string url = map_search_page() + "?api=1&query=" + net::url_encode(*place);
  auto opened = ctx.app->platform().opener->open_url(url);
  if (!opened) {
    logger()->error("maps: open_url failed: {}", opened.error());
    return std::unexpected("could not open Maps: " + opened.error());
  }
  return json::Value(nullptr);
}

// ---- Editing ----------------------------------------------------------------------

Outcome add_comment(const CallContext& ctx, std::string task_id, std::string body) {
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) {
                        return store::add_comment(s, task_id, body, store::TaskOrigin::Manual);
                      }));
}

Outcome delete_comment(const CallContext& ctx, std::string comment_id) {
  // The store's result serves only to tell success from failure; the caller gets null.
  return answer_write_null(ctx,
                           under_store(ctx, [&](store::Store& s) { return store::delete_comment(s, comment_id); }));
}

Outcome delete_task(const CallContext& ctx, std::string task_id) {
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::delete_task(s, task_id); }));
}

Outcome rename_task(const CallContext& ctx, std::string task_id, std::string title) {
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::rename_task(s, task_id, title); }));
}

Outcome set_task_details(const CallContext& ctx, std::string task_id, std::optional<std::string> details) {
  return answer_write(
      ctx, under_store(ctx, [&](store::Store& s) { return store::set_task_details(s, task_id, view(details)); }));
}

Outcome set_task_due(const CallContext& ctx, std::string task_id, std::optional<std::string> due_date,
                     std::optional<std::string> due_time) {
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) {
                        return store::set_task_due(s, task_id, view(due_date), view(due_time));
                      }));
}

Outcome set_task_estimate(const CallContext& ctx, std::string task_id, std::optional<std::int64_t> minutes) {
  return answer_write(ctx,
                      under_store(ctx, [&](store::Store& s) { return store::set_task_estimate(s, task_id, minutes); }));
}

Outcome set_task_priority(const CallContext& ctx, std::string task_id, std::string priority) {
  return answer_write(
      ctx, under_store(ctx, [&](store::Store& s) { return store::set_task_priority(s, task_id, priority); }));
}

Outcome set_task_reminder(const CallContext& ctx, std::string task_id, std::string offset) {
  return answer_write(ctx,
                      under_store(ctx, [&](store::Store& s) { return store::set_task_reminder(s, task_id, offset); }));
}

Outcome set_task_origin(const CallContext& ctx, std::string task_id, std::string origin) {
  return answer_write(ctx,
                      under_store(ctx, [&](store::Store& s) { return store::set_task_origin(s, task_id, origin); }));
}

// Tries the task as a repeating one first and sets a plain status only if the store says it has no
// rule. Both steps share one lock section, so no other holder of the lock can add or remove the
// rule between them.
Outcome set_task_status(const CallContext& ctx, std::string task_id, std::string status) {
  // Copied out before the store is entered, so the settings and store sections are not nested.
  auto zone = ctx.app->state().settings.with([](const settings::Settings& s) { return s.timezone; });
  auto changed = under_store(ctx, [&](store::Store& s) -> std::expected<int, std::string> {
    auto now = store::now_timestamp(s);
    if (!now) return std::unexpected(now.error());
    // The slot belongs to a calendar day in the user's zone: at 22:30 UTC a zone two hours ahead
    // already has the next day, and that day's slot is the one to tick.
    auto tick = store::tick_occurrence(s, task_id, status, store::today_date(view(zone)), *now);
    if (!tick) return std::unexpected(tick.error());
    using Kind = store::TickOutcome::Kind;
    switch (tick->kind) {
      case Kind::Written:
        return 1;
      case Kind::Unchanged:
        return 0;
      case Kind::NextDue:
        // Returned as an error, so answer_write announces nothing for a day off the rule.
        return std::unexpected(tick->message);
      case Kind::NotRepeating:
        break;
    }
    // Reached for NotRepeating alone, as the other kinds have returned.
    return store::as_text(store::set_task_status(s, task_id, status));
  });
  return answer_write(ctx, changed);
}

Outcome make_repeating(const CallContext& ctx, std::string task_id, std::string repeat) {
  auto reopened =
      store::as_text(under_store(ctx, [&](store::Store& s) { return store::reopen_task(s, task_id, repeat); }));
  if (!reopened) return std::unexpected(reopened.error());
  // answer_write would announce on zero rows as well; here zero means that no rule was set, so the
  // pages have nothing to reload.
  if (*reopened > 0) announce_store_changed(ctx);
  return json::Value(*reopened > 0);
}

Outcome stop_repeating(const CallContext& ctx, std::string task_id) {
  auto stopped = under_store(ctx, [&](store::Store& s) -> std::expected<int, std::string> {
    auto now = store::now_timestamp(s);
    if (!now) return std::unexpected(now.error());
    return store::as_text(store::complete_task(s, task_id, *now));
  });
  // Success is announced even if no row matched, so an unknown task id still answers null and
  // emits.
  return answer_write_null(ctx, stopped);
}

Outcome remove_task_link(const CallContext& ctx, std::string link_id) {
  return answer_write_null(
      ctx, store::as_text(under_store(ctx, [&](store::Store& s) { return store::delete_task_link(s, link_id); })));
}

Outcome move_task(const CallContext& ctx, std::string task_id, std::string project_id) {
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::move_task(s, task_id, project_id); }));
}

// No store lock is held here across the call, and this body announces no change itself; the same
// goes for enhance_task.
Outcome research_task(const CallContext& ctx, std::string task_id) {
  return to_outcome(tasks::research_task(*ctx.app, task_id));
}

Outcome enhance_task(const CallContext& ctx, std::string task_id) {
  return to_outcome(tasks::enhance_task(*ctx.app, task_id));
}

}  // namespace vantu::ipc

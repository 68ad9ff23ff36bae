/*
 * Checks what a caller wants to store and turns stored tasks and comments into the plain text that
 * tool calls return. Text is split by one line splitter, which serves both the length checks and
 * the indented bodies. The two comment tools go through the same gates in order: the comments
 * table must exist, then the task must be found inside the project scope. Nothing is kept between
 * calls; failures travel back as error strings, and the first one ends the call.
 */
#include "app/mcp/texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "app/mcp/args.h"
#include "core/store/comments.h"
#include "shared/prompt_text.h"
#include "shared/base/unicode.h"

namespace vantu::mcp {

namespace {

// The blanks on both sides belong to the separator, so the code that joins with it adds none.
constexpr std::string_view kMiddleDot = " \u00B7 ";

// Leading white space is ignored and anything may follow the marker, so an indented "```cpp"
// counts as well as a bare "~~~".
bool opens_fence(std::string_view line) {
  std::string_view start = unicode::trim_start(line);
  return start.starts_with("```") || start.starts_with("~~~");
}

// A multi-line text under a heading: trimmed, each line indented by four
// spaces, its trailing white space dropped and made single-line.
void append_indented(std::string& out, std::string_view text) {
  // Text that is empty once trimmed adds nothing, while a blank line inside it still gives four
  // spaces and a line feed. The indent keeps a body line that begins with "- " apart from the
  // list's own items.
  for (std::string_view line : text_lines(unicode::trim(text))) {
    out += "    ";
    out += one_line(unicode::trim_end(line));
    out += '\n';
  }
}

// Joins the time, the author and the origin, leaving out what is absent. The email wins over the
// id, so the id shows only for a comment without an email.
std::string comment_heading(const store::Comment& comment) {
  std::vector<std::string_view> items{comment.created_at};
  if (comment.author_email) {
    items.push_back(*comment.author_email);
  } else if (comment.author_id) {
    items.push_back(*comment.author_id);
  }
  if (comment.origin) items.push_back(*comment.origin);
  return one_line(fmt::format("{}", fmt::join(items, kMiddleDot)));
}

}  // namespace

std::string one_line(std::string_view text) { return prompt_text::replace_invisible(text); }

// The limit counts characters as `unicode::char_count` does, not bytes, and is inclusive: a title
// of exactly `kTitleLimit` characters passes.
Check check_title(std::string_view title) {
  const std::size_t count = unicode::char_count(title);
  if (count <= kTitleLimit) return {};
  return std::unexpected(fmt::format(
      "that {0} is {1} characters; the limit is {2}. {0}s are listed in every capture's context, so a long one costs "
      "every future capture, not just this one.{3}",
      "title", count, kTitleLimit, " Put the rest in `details`."));
}

// Measures only what lies outside fenced code; the marker lines and the line breaks count for
// nothing. Lines of 10 and 20 characters around a fenced block of 500 give a total of 30 and a
// longest line of 20.
Check check_pickup_note(std::string_view text) {
  bool fenced = false;
  std::size_t total = 0;
  std::size_t longest = 0;
  for (std::string_view line : text_lines(text)) {
    if (opens_fence(line)) {
      // Either marker closes a block that the other opened.
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    const std::size_t count = unicode::char_count(line);
    total += count;
    longest = std::max(longest, count);
  }
  // The line limit is tested first, so a text that breaks both limits is reported for its longest
  // line.
  if (longest > kPickupLineLimit) {
    return std::unexpected(fmt::format(
        "details has a paragraph of {} characters with no line break; the limit is {}, because it renders as one "
        "unreadable wall on a phone. {}",
        longest, kPickupLineLimit, kPickupNoteGuidance));
  }
  if (total > kPickupTotalLimit) {
    return std::unexpected(fmt::format("details is {} characters outside fenced code; the limit is {}. {}", total,
                                       kPickupTotalLimit, kPickupNoteGuidance));
  }
  return {};
}

// Lets a message worded for `details` speak of another field. Only the first occurrence changes,
// which in the messages of `check_pickup_note` is the field name they open with; a message without
// the word comes back as it was. The 7 is the length of "details".
std::string name_field(std::string_view message, std::string_view field) {
  std::string out(message);
  if (auto at = out.find("details"); at != std::string::npos) out.replace(at, 7, field);
  return out;
}

// The lines are views into `text`, so its storage must outlive them. A final line feed starts no
// extra line: "a\r\n\nb\n" gives "a", "" and "b", and an empty text gives no lines.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // `next` differs from `end` only when a line feed was found, so a CR is dropped only as part
    // of CR LF; a last line "a\r" without a line feed keeps it.
    if (next != end && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

// Finds the task named by `task_id` within the scope. A task of another project gets the same
// answer as one that does not exist.
std::expected<store::Task, std::string> require_task(store::Store& store, const ProjectScope& scope,
                                                     const json::Node& arguments) {
  const std::optional<std::string> task_id = arg_text(arguments, "task_id");
  if (!task_id) return std::unexpected("task_id is required");
  auto task = store::get_task(store, *task_id);
  if (!task) return std::unexpected(store::sqlite_error_message(task.error()));
  // The outer result was checked above for a database error; the inner one is empty when no row
  // matched, and must be tested before `project_id` is read through it.
  if (!*task || (*task)->project_id != scope.id) {
    return std::unexpected(fmt::format("no task {} in {}", *task_id, scope.name));
  }
  return std::move(**task);
}

// Returns copies in their given order. "all" is a filter word here and is compared before the
// task's own status.
std::vector<store::Task> tasks_with_status(const std::vector<store::Task>& tasks, std::string_view status) {
  std::vector<store::Task> kept;
  for (const auto& task : tasks) {
    if (status == "all" || task.status == status) kept.push_back(task);
  }
  return kept;
}

// Writes one item, such as "- t1 · Call Ann · [p] due 2025-03-01 10:00 30m BLOCKED", then the
// indented details unless `brief` is set.
void append_task_line(std::string& out, const store::TaskLine& task, bool brief) {
  out += "- ";
  out += task.id;
  out += kMiddleDot;
  out += one_line(task.title);
  out += kMiddleDot;
  out += '[';
  out += task.priority;
  out += ']';
  if (task.due_date) {
    out += " due ";
    out += *task.due_date;
    // Nested under the date, so a time without a date is not shown.
    if (task.due_time) {
      out += ' ';
      out += *task.due_time;
    }
  }
  if (task.estimate_minutes) fmt::format_to(std::back_inserter(out), " {}m", *task.estimate_minutes);
  if (task.blocked) out += " BLOCKED";
  out += '\n';
  if (!brief && task.details) append_indented(out, *task.details);
}

// `count` comes from the caller and is not checked against `lines`; when it is 0, `lines` is
// dropped and only the "no tasks" sentence is returned.
std::string task_list_text(std::string_view project_name, std::string_view status, std::size_t count,
                           std::string lines) {
  if (count == 0) return fmt::format("{}: no {} tasks.", project_name, status);
  lines.insert(0, fmt::format("{} - {} {} task(s):\n", project_name, count, status));
  return lines;
}

std::string task_list_text(std::string_view project_name, std::string_view status,
                           const std::vector<store::Task>& tasks, bool brief) {
  std::string lines;
  for (const auto& task : tasks) {
    // The temporary `TaskLine` lives until this call returns, which is enough because its text is
    // appended to `lines` before then.
    append_task_line(lines,
                     store::TaskLine{.id = task.id,
                                     .title = task.title,
                                     .priority = task.priority,
                                     .due_date = task.due_date,
                                     .due_time = task.due_time,
                                     .estimate_minutes = task.estimate_minutes,
                                     .blocked = task.blocked,
                                     .details = task.details},
                     brief);
  }
  return task_list_text(project_name, status, tasks.size(), std::move(lines));
}

// Asks SQLite's schema table first, so a database without the table yields advice the caller can
// act on instead of a bare "no such table" from a later query.
Check require_comments_table(store::Store& store) {
  auto count = store::query_row(store, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'comments'",
                                store::read_int64);
  if (!count) return std::unexpected(store::sqlite_error_message(count.error()));
  if (*count == 0) {
    return std::unexpected(
        "this Vantu database has no comments table, so comments are out of reach here. Quit and reopen the Vantu app "
        "once - it creates the table on every startup - then retry. If it is STILL missing afterwards, the installed "
        "app is older than this server: tell the user to update Vantu, and do not retry.");
  }
  return {};
}

ToolResult list_comments_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments) {
  if (auto table = require_comments_table(store); !table) return std::unexpected(table.error());
  auto task = require_task(store, scope, arguments);
  if (!task) return std::unexpected(task.error());
  auto comments = store::list_comments(store, task->id);
  if (!comments) return std::unexpected(comments.error());

  const std::string title = one_line(task->title);
  if (comments->empty()) return fmt::format("{}: no comments yet.", title);
  // Nothing here sorts: "oldest first" holds only as long as `store::list_comments` returns them
  // in that order.
  std::string out = fmt::format("{} - {} comment(s), oldest first:\n", title, comments->size());
  for (const auto& comment : *comments) {
    out += "- " + comment_heading(comment) + "\n";
    append_indented(out, comment.body);
  }
  return out;
}

ToolResult add_comment_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments) {
  if (auto table = require_comments_table(store); !table) return std::unexpected(table.error());
  auto task = require_task(store, scope, arguments);
  if (!task) return std::unexpected(task.error());
  // Checked before the transaction begins, so a call without a body never waits for the write
  // lock.
  const std::optional<std::string> body = arg_text(arguments, "body");
  if (!body) return std::unexpected("body is required");

  // The lookup above answers a wrong id without waiting for the write lock;
  // the one under the lock is the one that counts. A task deleted or moved
  // out of the scope in that wait is then refused as missing, not by the
  // insert's permission trigger with a reason that is not the real one.
  auto tx = store::begin_immediate(store);
  if (!tx) return std::unexpected(store::sqlite_error_message(tx.error()));
  auto current = require_task(store, scope, arguments);
  if (!current) return std::unexpected(current.error());
  auto added = store::add_comment(store, current->id, *body, store::TaskOrigin::Mcp);
  if (!added) return std::unexpected(added.error());
  // Success is reported only after the commit has gone through; a failed commit is returned as an
  // error.
  if (auto committed = tx->commit(); !committed) return std::unexpected(store::sqlite_error_message(committed.error()));
  return fmt::format("Commented on {} in {} (recorded as agent-written).", one_line(current->title), scope.name);
}

}  // namespace vantu::mcp

// The one-task writes, the restore statements of undo and the normalisers.
#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/store/tasks.h"
#include "core/text/text.h"
#include "shared/prompt_text.h"
#include "shared/remind_offset.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

// The answer of each sentence write whose UPDATE or DELETE matched no row.
constexpr std::string_view kTaskNotFound = "Task not found";

// A single-statement write as a sentence result: no row changed means the
// task is gone.
SentenceResult sentence_of(const DbResult<int>& changed) {
  if (!changed) return std::unexpected(sqlite_error_message(changed.error()));
  // SQLite counts the rows an UPDATE matched, even when the new value equals the old one. Saving
  // an unchanged title therefore gives 1 and is not taken for a missing task.
  if (*changed == 0) return std::unexpected(std::string(kTaskNotFound));
  return {};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// YYYY-MM-DD by shape only: the due-date command takes 2025-02-31 as given.
bool has_date_shape(std::string_view s) {
  // The length is tested first, which keeps the fixed positions below within the text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

// An unsigned decimal number as unsigned parsing reads it: an optional '+'
// and at least one digit. Values past `limit` are clamped, since every caller
// only asks whether the number is at most a small bound.
std::optional<unsigned> read_unsigned(std::string_view s, unsigned limit) {
  // Only one plus sign is taken off, so "++5" fails at the digit test.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Keeps long input from overflowing without letting it fall back into range. With a limit of
    // 23, "999" goes 9, then 99 clamped to 24, then 249 clamped to 24, which the caller refuses.
    if (value > limit) value = limit + 1;
  }
  return value;
}

// "voice" is a known origin but is refused here, while sanitize_task_field accepts it from a
// remote change.
bool person_may_assign(std::string_view origin) { return origin == "manual" || origin == "mcp"; }

std::string origin_refused(std::string_view origin) {
  return fmt::format("'{}' is not an origin a person can assign", origin);
}

// A signed 64-bit decimal integer with an optional sign, nothing else.
std::optional<std::int64_t> read_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate negatively so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    int d = c - '0';
    // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero,
    // which makes the bound exact: for a last digit of 8 it is -922337203685477580, which just
    // reaches the minimum, and for a 9 it is one higher, so the same prefix is refused.
    if (value < (kMin + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (!negative) {
    // The minimum has no positive counterpart: 9223372036854775808 without a minus is one past the
    // largest value, and negating it would overflow.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace

SentenceResult rename_task(Store& store, std::string_view task_id, std::string_view title) {
  // The title is measured as given, before the trim below, so spaces around it can count toward
  // the limit. A title that is too long is refused, not shortened.
  auto limited = text::limit_title(title);
  if (limited.full) {
    return std::unexpected(fmt::format(
        "That title is longer than {} characters. Titles are re-sent to the model in every later capture, so a long "
        "one costs more than the task it is on - put the detail in the task's details instead.",
        text::TITLE_LIMIT));
  }
  // A view into limited.title, so `limited` has to live until the statement has run.
  std::string_view cleaned = unicode::trim(limited.title);
  if (cleaned.empty()) return std::unexpected(std::string("A task needs a title"));
  return sentence_of(execute(store, "UPDATE tasks SET title = ?2 WHERE id = ?1", task_id, cleaned));
}

SentenceResult set_task_due(Store& store, std::string_view task_id, std::optional<std::string_view> date,
                            std::optional<std::string_view> time) {
  // An absent value and a blank one are treated alike from here on.
  std::string_view day = date ? unicode::trim(*date) : std::string_view();
  std::string_view clock = time ? unicode::trim(*time) : std::string_view();
  std::optional<std::string_view> stored_date;
  std::optional<std::string> stored_time;
  // A time without a date means nothing on its own, so it goes with the date.
  if (!day.empty()) {
    if (!has_date_shape(day)) return std::unexpected(fmt::format("'{}' is not a date I can read (YYYY-MM-DD)", day));
    if (!clock.empty()) {
      // The time is stored in its normal form, so "9:5" becomes "09:05". An unreadable one refuses
      // the whole change and the date is not written either.
      stored_time = normalize_due_time(clock);
      if (!stored_time) return std::unexpected(fmt::format("'{}' is not a time I can read (HH:MM)", clock));
    }
    stored_date = day;
  }
  return sentence_of(execute(store, "UPDATE tasks SET due_date = ?2, due_time = ?3 WHERE id = ?1", task_id,
                             stored_date, stored_time));
}

SentenceResult set_task_details(Store& store, std::string_view task_id, std::optional<std::string_view> details) {
  std::optional<std::string_view> stored;
  if (details) {
    // Only the end is trimmed, as leading spaces may be part of the text's layout. Details of
    // nothing but white space are stored as NULL.
    std::string_view kept = unicode::trim_end(*details);
    if (!kept.empty()) stored = kept;
  }
  return sentence_of(execute(store, "UPDATE tasks SET details = ?2 WHERE id = ?1", task_id, stored));
}

SentenceResult set_task_estimate(Store& store, std::string_view task_id, std::optional<std::int64_t> minutes) {
  // Zero and negative numbers are refused, while none passes and clears the estimate.
  if (minutes && *minutes <= 0) {
    return std::unexpected(std::string("An estimate is a whole number of minutes, at least 1"));
  }
  return sentence_of(execute(store, "UPDATE tasks SET estimate_minutes = ?2 WHERE id = ?1", task_id, minutes));
}

SentenceResult set_task_priority(Store& store, std::string_view task_id, std::optional<std::string_view> word) {
  // A missing or unknown word is stored as "normal" and is not an error.
  return sentence_of(
      execute(store, "UPDATE tasks SET priority = ?2 WHERE id = ?1", task_id, normalize_priority(word)));
}

SentenceResult set_task_reminder(Store& store, std::string_view task_id, std::string_view value) {
  std::string_view trimmed = unicode::trim(value);
  // "off" has to pass this check as well, since it is turned into NULL only afterwards.
  if (!sync_types::is_valid_remind_offset(trimmed)) {
    return std::unexpected(fmt::format(
        "'{}' is not a reminder Vantu understands. Try a number of minutes before the task is due, up to a week, a "
        "time like 18:05, or a date and time like 1 October at 09:00.",
        trimmed));
  }
  std::optional<std::string_view> stored;
  if (trimmed != "off") stored = trimmed;
  return sentence_of(execute(store, "UPDATE tasks SET remind_offset = ?2 WHERE id = ?1", task_id, stored));
}

DbResult<int> set_task_status(Store& store, std::string_view task_id, std::string_view status) {
  // The status and the done time change in one statement so that they cannot disagree. Setting a
  // done task to done again moves its completed_at to now.
  if (status == "done") {
    return execute(store, "UPDATE tasks SET status = 'done', completed_at = datetime('now') WHERE id = ?1", task_id);
  }
  return execute(store, "UPDATE tasks SET status = 'open', completed_at = NULL WHERE id = ?1", task_id);
}

SentenceResult set_task_origin(Store& store, std::string_view task_id, std::string_view origin) {
  if (!person_may_assign(origin)) return std::unexpected(origin_refused(origin));
  return sentence_of(execute(store, "UPDATE tasks SET origin = ?2 WHERE id = ?1", task_id, origin));
}

DbResult<int> set_project_origins(Store& store, std::string_view project_id, std::string_view origin) {
  if (!person_may_assign(origin)) return std::unexpected(DbError{DbError::Kind::Other, 0, origin_refused(origin)});
  // IS NOT treats NULL as a value that differs, so tasks without an origin are changed too, where
  // <> would skip them. Tasks that already have the origin are left out of the count.
  return execute(store, "UPDATE tasks SET origin = ?2 WHERE project_id = ?1 AND origin IS NOT ?2", project_id,
                 origin);
}

DbResult<int> fill_task_origins(Store& store, std::string_view project_id, TaskOrigin origin) {
  return execute(store, "UPDATE tasks SET origin = ?2 WHERE project_id = ?1 AND origin IS NULL", project_id,
                 task_origin_word(origin));
}

SentenceResult move_task(Store& store, std::string_view task_id, std::string_view project_id) {
  // Asked first so that a missing project gets its own sentence, apart from the one for a missing
  // task. Only the id is looked up, so an archived project is accepted.
  auto exists = query_row(store, "SELECT EXISTS(SELECT 1 FROM projects WHERE id = ?1)", read_int64, project_id);
  if (!exists) return std::unexpected(sqlite_error_message(exists.error()));
  if (*exists == 0) return std::unexpected(std::string("That project no longer exists"));
  return sentence_of(execute(store, "UPDATE tasks SET project_id = ?2 WHERE id = ?1", task_id, project_id));
}

SentenceResult delete_task(Store& store, std::string_view task_id) {
  auto tx = begin_immediate(store);
  if (!tx) return std::unexpected(sqlite_error_message(tx.error()));
  // Attachments only lose their task on delete; a deleted task takes them along.
  if (auto gone = execute(store, "DELETE FROM attachments WHERE task_id = ?1", task_id); !gone) {
    return std::unexpected(sqlite_error_message(gone.error()));
  }
  auto deleted = execute(store, "DELETE FROM tasks WHERE id = ?1", task_id);
  // A missing task returns here, before the commit.
  if (auto done = sentence_of(deleted); !done) return done;
  if (auto c = tx->commit(); !c) return std::unexpected(sqlite_error_message(c.error()));
  return {};
}

DbResult<int> reopen_task(Store& store, std::string_view task_id, std::string_view rule) {
  // An unreadable rule gives the same 0 as a missing task or one that already repeats, so the
  // caller cannot tell the three apart.
  if (!occurrences::parse_repeat_rule(rule)) return 0;
  // The test for no rule sits in the UPDATE itself, so nothing can set one between a check and the
  // write.
  return execute(store,
                 "UPDATE tasks SET status = 'open', completed_at = NULL, repeat = ?2 WHERE id = ?1 AND repeat IS NULL",
                 task_id, rule);
}

DbResult<int> complete_task(Store& store, std::string_view task_id, std::string_view completed_at) {
  // The done time comes from the caller here, unlike in set_task_status, which takes SQLite's
  // clock.
  return execute(store, "UPDATE tasks SET status = 'done', completed_at = ?2, repeat = NULL WHERE id = ?1", task_id,
                 completed_at);
}

DbResult<int> restore_task_estimate(Store& store, std::optional<std::int64_t> estimate, std::string_view task_id) {
  // The restore statements bind the value first and the id second. They check and trim nothing,
  // because undo must put back exactly what was there.
  return execute(store, "UPDATE tasks SET estimate_minutes = ?1 WHERE id = ?2", estimate, task_id);
}

DbResult<int> restore_task_remind_offset(Store& store, std::optional<std::string_view> value,
                                         std::string_view task_id) {
  return execute(store, "UPDATE tasks SET remind_offset = ?1 WHERE id = ?2", value, task_id);
}

DbResult<int> restore_task_details(Store& store, std::optional<std::string_view> details, std::string_view task_id) {
  return execute(store, "UPDATE tasks SET details = ?1 WHERE id = ?2", details, task_id);
}

DbResult<int> reinsert_task(Store& store, const ReinsertedTask& t) {
  // The CASE looks at the status after its default is filled in and has no ELSE, so an open task
  // gets a NULL completed_at. Columns not named here, such as created_at and estimate_minutes,
  // take the table's defaults.
  return execute(store,
                 "INSERT OR IGNORE INTO tasks (id, project_id, title, details, priority, status, due_date, due_time, "
                 "repeat, completed_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, CASE WHEN ?6 = 'done' THEN datetime('now') END)",
                 t.id, t.project_id, t.title, t.details, t.priority.value_or("normal"), t.status.value_or("open"),
                 t.due_date, t.due_time, t.repeat);
}

std::optional<std::string> normalize_due_time(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = unicode::trim(*text);
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Splits at the first colon, so "9:30:00" leaves "30:00" for the minutes and is refused at its
  // second colon. "24:00" reads as 24 and fails the range test below.
  auto hour = read_unsigned(s.substr(0, colon), 23);
  auto minute = read_unsigned(s.substr(colon + 1), 59);
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return fmt::format("{:02}:{:02}", *hour, *minute);
}

std::string normalize_priority(std::optional<std::string_view> word) {
  if (!word) return "normal";
  // The word is not trimmed, so " high" with a space counts as unknown and gives "normal".
  std::string lowered = unicode::ascii_lower(*word);
  if (lowered == "critical" || lowered == "high" || lowered == "low") return lowered;
  return "normal";
}

std::optional<std::string> anchor_repeat_rule(std::string_view rule, std::optional<std::string_view> due_date,
                                              occurrences::DayNumber today) {
  auto head = occurrences::normalize_repeat_rule(rule);
  if (!head) return std::nullopt;
  // An unreadable due date is not an error but falls back to today. The head "daily" with the due
  // date 2025-03-07 becomes "daily;from=2025-03-07".
  std::optional<occurrences::DayNumber> anchor;
  if (due_date) anchor = occurrences::parse_date(*due_date);
  std::string anchored = fmt::format("{};from={}", *head, occurrences::format_date(anchor.value_or(today)));
  // Parsing the joined text and writing it out again makes sure that what is stored can be read
  // back as a rule.
  auto parsed = occurrences::parse_repeat_rule(anchored);
  if (!parsed) return std::nullopt;
  return occurrences::format_repeat_rule(*parsed);
}

SqlValue sanitize_task_field(std::string_view column, SqlValue value) {
  // Numbers, blobs and null pass through untouched, whatever the column.
  auto* text_value = std::get_if<std::string>(&value);
  if (!text_value) return value;
  const std::string& s = *text_value;
  if (column == "name") return prompt_text::replace_invisible(s);
  // Unlike rename_task, this ignores whether the limit was exceeded and goes on with the limited
  // title, as there is no user here to answer.
  if (column == "title") return std::move(text::limit_title(s).title);
  // The comparison is exact, as in set_task_status: "Done" or "waiting" from a remote change
  // becomes "open".
  if (column == "status") return std::string(s == "done" ? "done" : "open");
  if (column == "origin") {
    if (s == "mcp" || s == "voice" || s == "manual") return value;
    // An unknown origin becomes NULL, which counts as made by a person.
    return nullptr;
  }
  if (column == "details") return prompt_text::replace_invisible_multiline(s);
  if (column == "priority") return normalize_priority(s);
  if (column == "estimate_minutes") {
    // Turns number text into a real integer, so " 45 " is stored as 45, while "abc" or a number
    // too large for 64 bits becomes NULL.
    if (auto n = read_i64(unicode::trim(s))) return *n;
    return nullptr;
  }
  return value;
}

}  // namespace vantu::store

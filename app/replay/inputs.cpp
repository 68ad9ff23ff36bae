/*
 * Turns the replay options and the database into the inputs of a run: earlier answers, the
 * transcripts to replay and the lists a prompt is built from. Failures come back mostly as
 * finished message text that names the step. The window functions at the end take those
 * transcripts, answers and lists, put the tasks in prompt order and give the ids of the ones the
 * model would be shown.
 */
#include "app/replay/inputs.h"

#include <fmt/format.h>

#include <array>

#include "core/language/named_project.h"
#include "core/prompt/context.h"
#include "core/store/prompt_window.h"
#include "core/text/text.h"
#include "shared/base/json.h"

namespace vantu::replay {

namespace {

constexpr std::string_view kAnsweredShape = "--answered is not [[question, answer], ...]: ";

// One [question, answer] element, read strictly.
json::Result<AnswerPair> read_pair(const json::Node& node) {
  // The order here is the order in the tuple: the question comes first, the answer second.
  static const std::array<json::Field<AnswerPair>, 2> fields = {
      json::field("question", &AnswerPair::first, json::read_string),
      json::field("answer", &AnswerPair::second, json::read_string)};
  static constexpr json::RecordShape shape{"a tuple of size 2", "a tuple of size 2"};
  if (!node.is_array()) {
    return std::unexpected(
        json::Error{"invalid type: " + json::describe(node) + ", expected a tuple of size 2", node.end()});
  }
  return json::read_record<AnswerPair>(node, fields, shape);
}

}  // namespace

std::expected<std::vector<AnswerPair>, std::string> parse_answered(std::string_view text) {
  // The whole input is passed along because the error renders itself against the text it was found
  // in.
  auto fail = [&](const json::Error& e) { return std::unexpected(std::string(kAnsweredShape) + e.text(text)); };
  auto node = json::parse_node(text);
  if (!node) return fail(node.error());
  if (!node->is_array()) {
    return fail(json::Error{"invalid type: " + json::describe(*node) + ", expected a sequence", node->end()});
  }
  std::vector<AnswerPair> pairs;
  for (const json::Node& element : node->elements()) {
    auto pair = read_pair(element);
    // The first bad element ends the parse, so a caller never gets part of the list.
    if (!pair) return fail(pair.error());
    pairs.push_back(std::move(*pair));
  }
  // "[]" is well-formed but refused, since round one is expressed by leaving the option out.
  // [["When?","Monday"]] gives one pair.
  if (pairs.empty()) return std::unexpected(std::string("--answered has no answers; omit it for round one"));
  return pairs;
}

store::DbResult<std::string> transcript_of_capture(store::Store& store, std::string_view id) {
  return store::query_row(store, "SELECT transcript FROM captures WHERE id = ?1", store::read_text, id);
}

// The prefix is bound as a value and "%" is added in the SQL, so "2026-09-08" finds the captures
// whose created_at begins with that text. They come oldest first as the column sorts, and those
// without a transcript are left out.
std::expected<std::vector<ReplayItem>, std::string> captures_at(store::Store& store, std::string_view prefix) {
  // The statement's own layout is kept as it is.
  static constexpr std::string_view kSql =
      "SELECT id, transcript FROM captures\n"
      "                  WHERE created_at LIKE ?1 || '%' AND transcript IS NOT NULL\n"
      "                  ORDER BY created_at";
  auto stmt = store.prepare(kSql);
  if (!stmt) return std::unexpected("Prepare capture lookup: " + store::sqlite_error_message(stmt.error()));
  if (auto bound = stmt->bind(1, prefix); !bound) {
    return std::unexpected("Read captures: " + store::sqlite_error_message(bound.error()));
  }
  std::vector<ReplayItem> items;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected("Read capture row: " + store::sqlite_error_message(has_row.error()));
    if (!*has_row) break;
    // Column reads report trouble by throwing, unlike prepare, bind and step, which return it. The
    // exception is turned into a message here, inside the handler, because it is current only
    // there.
    try {
      store::Row row = stmt->row();
      items.push_back({row.text(0), row.text(1)});
    } catch (...) {
      return std::unexpected("Read capture row: " +
                             store::sqlite_error_message(store::detail::column_error_from_current_exception()));
    }
  }
  // No match is an error, not an empty list, so a mistyped prefix does not pass as a replay of
  // nothing.
  if (items.empty()) return std::unexpected(fmt::format("no captures matching {}", prefix));
  return items;
}

// The first list that cannot be read ends the call, and its name in the message tells which one it
// was.
std::expected<PromptLists, std::string> read_prompt_lists(store::Store& store, std::string_view today) {
  PromptLists lists;
  auto projects = store::list_projects_for_ai(store);
  if (!projects) return std::unexpected("Read prompt projects: " + store::sqlite_error_message(projects.error()));
  // Archived projects are removed here, as archived folders are below, so neither reaches the
  // prompt or the search for a named project.
  std::erase_if(*projects, [](const store::Project& p) { return p.archived; });
  lists.projects = std::move(*projects);
  auto folders = store::list_folders(store);
  if (!folders) return std::unexpected("Read prompt folders: " + store::sqlite_error_message(folders.error()));
  std::erase_if(*folders, [](const store::Folder& f) { return f.archived; });
  lists.folders = std::move(*folders);
  auto tasks = store::list_prompt_tasks(store, today);
  if (!tasks) return std::unexpected("Read prompt tasks: " + store::sqlite_error_message(tasks.error()));
  lists.tasks = std::move(*tasks);
  return lists;
}

std::expected<std::vector<ReplayItem>, std::string> build_items(store::Store& store,
                                                                const std::optional<std::string>& text,
                                                                const std::optional<std::string>& capture,
                                                                const std::optional<std::string>& at) {
  // Tested in the order text, capture, prefix. Typed text needs no database read, so it works
  // without any capture on record.
  if (text) return std::vector<ReplayItem>{{std::string(kTextLabel), *text}};
  if (capture) {
    auto transcript = transcript_of_capture(store, *capture);
    if (!transcript) {
      return std::unexpected(fmt::format("capture {}: {}", *capture, store::sqlite_error_message(transcript.error())));
    }
    // The capture's id serves as the item's label, in the place where typed text has a fixed one.
    return std::vector<ReplayItem>{{*capture, std::move(*transcript)}};
  }
  if (at) return captures_at(store, *at);
  return std::unexpected(std::string("Choose exactly one of --capture, --at or --text"));
}

std::vector<std::string> window_ids(std::string_view transcript, std::span<const AnswerPair> answers,
                                    const PromptLists& lists) {
  // Both the ordering and the project search work on this normalized text, so they judge the same
  // words.
  std::string normalized = text::normalize_spoken_times(transcript);
  // Must come before the window is cut: the window is taken from this order, not from the order in
  // which the database returned the rows.
  std::vector<store::Task> tasks = pipeline::order_prompt_tasks(normalized, answers, lists.tasks, false);
  auto focus = named_project::find_named_project(normalized, lists.projects, tasks);
  std::vector<std::string> ids;
  std::optional<prompt::FocusProject> window_focus;
  // Stays empty when the transcript names no project, and the window is then chosen without a
  // focus.
  if (focus) window_focus = prompt::FocusProject{focus->name, static_cast<std::uint64_t>(focus->open_tasks)};
  for (const store::Task& task : prompt::task_window(tasks, window_focus)) ids.push_back(task.id);
  return ids;
}

// Ids are printed one to a line with nothing between items, so a task in the windows of two
// captures appears twice. The same answers are applied to every item.
void window_listing(std::FILE* out, std::span<const ReplayItem> items, std::span<const AnswerPair> answers,
                    const PromptLists& lists) {
  for (const ReplayItem& item : items) {
    for (const std::string& id : window_ids(item.transcript, answers, lists)) fmt::print(out, "{}\n", id);
  }
}

}  // namespace vantu::replay

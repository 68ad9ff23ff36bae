// A fresh store with the rows a learned-spelling test needs: projects, tasks,
// voice captures with their local metadata and links, and bound accounts.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "core/store/action_json.h"
#include "core/permissions/permissions.h"
#include "core/spellings/spellings.h"
#include "core/store/store.h"
#include "core/compose/open.h"
#include "testing/temp_dir.h"

namespace vantu::spellings::test {

// A fixed time keeps hints built in different places equal, and their serialized text with them.
inline constexpr const char* kNow = "2026-03-01T10:00:00Z";

// Each test gets its own instance, and so its own directory and database file. The helpers insert
// rows directly, which lets a test set up states without the calls it is about to check.
class SpellingStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before the store: opening uses the directory, and members are destroyed in
  // reverse order, so the store goes before its directory does.
  testing::TempDir dir;
  store::Store s = open_store();

  // Runs as a member initializer and returns a value, so it cannot use a fatal assertion. A failed
  // open is reported and leaves a default store.
  store::Store open_store() {
    auto opened = store::open(dir.file("vantu.db"));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return opened ? std::move(*opened) : store::Store();
  }

  // The arguments bind to ?1, ?2 and so on in order. A failing statement ends only this helper;
  // the calling test is marked failed but goes on.
  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto r = store::execute(s, text, args...);
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }

  std::int64_t count(std::string_view text) {
    auto n = store::query_row(s, text, store::read_int64);
    EXPECT_TRUE(n) << text << ": " << (n ? "" : n.error().message);
    return n.value_or(-1);
  }

  // Binds the store to an account (none: signed out).
  void bind(std::optional<std::string_view> uid) { ASSERT_TRUE(permissions::set_owner_uid(s, uid)); }

  void add_project(std::string_view id, std::string_view name) {
    sql("INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, 'a0')", id, name);
  }
  void add_task(std::string_view id, std::string_view project_id, std::string_view title) {
    sql("INSERT INTO tasks (id, project_id, title) VALUES (?1, ?2, ?3)", id, project_id, title);
  }
  void rename(std::string_view task_id, std::string_view title) {
    sql("UPDATE tasks SET title = ?1 WHERE id = ?2", title, task_id);
  }

  // The created_id is what ties the action to its task row. The project is named "Work" whatever
  // project the task is really in.
  static store::Action created(std::string_view task_id, std::string_view title) {
    store::Action::CreateTask create;
    create.project = "Work";
    create.title = std::string(title);
    create.created_id = std::string(task_id);
    return create;
  }

  // A saved capture with its local metadata; `actions` is what it applied.
  void add_capture(std::string_view id, std::string_view transcript, std::optional<std::string_view> owner,
                   std::string_view input_kind, const std::vector<store::Action>& actions,
                   std::optional<std::string_view> undone_at = std::nullopt) {
    // The stored list is written by the production writer, so code that reads it back meets the
    // real format.
    std::string json;
    store::write_actions_json(json, actions);
    sql("INSERT INTO captures (id, transcript, actions_json, undone_at) VALUES (?1, ?2, ?3, ?4)", id, transcript, json,
        undone_at);
    sql("INSERT INTO capture_local_meta (capture_id, owner_id, platform, input_kind) VALUES (?1, ?2, 'linux', ?3)", id,
        owner, input_kind);
  }

  // A voice capture that created the task, linked as the capture commit does.
  void voice_created(std::string_view capture_id, std::string_view task_id, std::string_view title,
                     std::string_view transcript, std::optional<std::string_view> owner = std::nullopt) {
    // The task goes into project "p1", which a test adds beforehand. Task and capture rows are in
    // place before the link between them is made.
    add_task(task_id, "p1", title);
    std::vector<store::Action> actions{created(task_id, title)};
    add_capture(capture_id, transcript, owner, "voice", actions);
    ASSERT_TRUE(link_task_to_capture(s, CaptureContext{capture_id, owner, "voice"}, actions));
  }

  // A stored live spelling, as learning writes it.
  void stored_spelling(std::string_view owner, const Hint& hint, std::int64_t seq = 0) {
    sql("INSERT INTO learned_spellings (owner_id, id, body, seq) VALUES (?1, ?2, ?3, ?4)", owner,
        spelling_id(hint.heard, hint.written), serialize_hint(hint), seq);
  }

  static Hint hint(std::string heard, std::string written, std::string task = "t1", std::string project = "p1",
                   std::string created_at = kNow) {
    // Built before the return because `written` is moved from there. "John" gives the context
    // "Call John".
    std::string context = "Call " + written;
    return Hint{std::move(heard),   std::move(written),   std::move(context), std::move(task), "c1",
                std::move(project), std::move(created_at)};
  }
};

// Success gives empty text, so comparing with an expected sentence fails both when the call went
// through and when it failed for another reason.
template <class T>
std::string failure(const SpellingResult<T>& result) {
  return result ? std::string() : result.error();
}

}  // namespace vantu::spellings::test

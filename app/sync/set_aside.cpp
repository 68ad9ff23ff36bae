/*
 * Turns changes that sync holds back into JSON, either saved to a file or returned as rows. The
 * export asks for a path, checks it, takes the store lock, compares accounts, then builds and
 * writes the document. The lock is held from the comparison through the write, so the owner
 * compared is the one whose rows are exported. The row listing works on a store its caller passes
 * in and only reads.
 */
#include "app/sync/set_aside.h"

#include "app/integrations/exports.h"
#include "app/base/handle.h"
#include "core/permissions/permissions.h"
#include "core/permissions/roles.h"
#include "core/store/store.h"
#include "core/sync/outbox.h"

namespace vantu::sync_loop {

namespace fs = std::filesystem;

namespace {

// The export lands in a folder the user chose, which others may share: by
// way of a temporary nobody can guess the name of, "<stem>.<ULID>.tmp",
// created new beside it and renamed onto it.
std::expected<void, std::string> replace_file(const fs::path& destination, std::string_view text) {
  // Only the last extension gives way: "a.b.json" becomes "a.b.<id>.tmp". The bare file name is
  // passed on, without its folder.
  fs::path temporary = destination.filename();
  temporary.replace_extension("." + lib::new_temporary_id() + ".tmp");
  return lib::write_export_file(destination, temporary.string(), text);
}

}  // namespace

std::expected<json::Value, std::string> blocked_changes_export(store::Store& store) {
  auto changes = permissions::list_blocked_changes(store);
  if (!changes) return std::unexpected(changes.error());
  json::Value document = json::Value::object();
  document["format"] = kExportFormat;
  document["changes"] = json::Value::array();
  for (const auto& change : *changes) document["changes"].push_back(permissions::to_json(change));
  return document;
}

std::expected<json::Value, std::string> unsendable_changes(store::Store& store, std::string_view account) {
  auto ops = store::list_unsendable_ops(store, account);
  if (!ops) return std::unexpected(ops.error());
  json::Value out = json::Value::array();
  for (const auto& op : *ops) {
    // Two layers come back: an outer error means the query failed, while an empty inner value
    // means no such project, which is no failure and makes the row show the project id instead.
    auto name = store::query_optional(store, "SELECT name FROM projects WHERE id = ?1", store::read_text, op.project_id);
    if (!name) return std::unexpected(store::sqlite_error_message(name.error()));
    std::optional<std::string> title;
    if (op.entity == "task") {
      // Only tasks are looked up, so the title is null for other entities and also for a task that
      // has no row.
      auto found = store::query_optional(store, "SELECT title FROM tasks WHERE id = ?1", store::read_text, op.entity_id);
      if (!found) return std::unexpected(store::sqlite_error_message(found.error()));
      title = std::move(*found);
    }
    json::Value row = json::Value::object();
    row["op_id"] = op.op_id;
    row["project_id"] = op.project_id;
    row["project_name"] = name->value_or(op.project_id);
    row["entity"] = op.entity;
    row["entity_id"] = op.entity_id;
    row["title"] = title ? json::Value(*title) : json::Value(nullptr);
    row["reason"] = op.reason;
    row["too_large"] = op.too_large;
    out.push_back(std::move(row));
  }
  return out;
}

std::string export_text(const json::Value& document) {
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw.
  return document.dump(2, ' ', false, json::Value::error_handler_t::replace);
}

std::expected<std::optional<std::string>, std::string> export_blocked_project_changes(
    const lib::AppHandle& app, AuthCoordinator& auth, const SavePathChooser& choose) {
  // Read before the dialog opens, because the session can change while the user is choosing and
  // the store is not locked then.
  const auto starting_uid = firebase_auth::session_uid(auth);
  auto chosen = choose(app);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (!*chosen) return std::optional<std::string>();
  auto destination = lib::check_export_destination((*chosen)->string(), "json");
  if (!destination) return std::unexpected(destination.error());

  auto store = app.state().store.lock();
  if (firebase_auth::session_uid(auth) != starting_uid) return std::unexpected(std::string(kExportAccountChanged));
  auto owner = permissions::current_owner_id(*store);
  if (!owner) return std::unexpected(owner.error().message);
  // A signed-out session is compared as "local". A store still bound to "uid-ann" is therefore
  // refused when nobody is signed in, even though the session check above passes with no uid on
  // either side.
  if (*owner != starting_uid.value_or("local")) return std::unexpected(std::string(kExportAccountChanged));
  auto document = blocked_changes_export(*store);
  if (!document) return std::unexpected(document.error());
  if (auto written = replace_file(*destination, export_text(*document)); !written) {
    return std::unexpected(written.error());
  }
  return std::optional<std::string>(destination->string());
}

}  // namespace vantu::sync_loop

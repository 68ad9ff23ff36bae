/*
 * Keeps two kinds of project record in the database through a caller's Store: aliases, which point
 * a label at a project, and renames, which pair a project with a wanted name. Aliases are written
 * and deleted under a folded key, while the label is kept beside it for display. Both listings
 * join to projects, so they show current names and skip rows whose project no longer exists.
 * Database errors come back as the string side of std::expected.
 */
#include "core/store/aliases.h"

#include "core/text/text.h"
#include "shared/capture_words.h"
#include "shared/base/quote.h"

namespace vantu::store {

namespace {

// An absent value becomes an explicit JSON null, so the key stays in the object.
nlohmann::ordered_json or_null(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ProjectAlias& a) {
  j = nlohmann::ordered_json{{"label", a.label}, {"project_id", a.project_id}, {"project_name", a.project_name}};
}

void to_json(nlohmann::ordered_json& j, const ProjectRename& r) {
  j = nlohmann::ordered_json{
      {"project_id", r.project_id}, {"wanted_name", r.wanted_name}, {"actual_name", r.actual_name},
      {"blocked_by", or_null(r.blocked_by)}, {"noticed_at", r.noticed_at},
  };
}

// Nothing is written until the label has produced a non-empty key and no other project bears it as
// a name.
std::expected<void, std::string> set_project_alias(Store& store, std::string_view label, std::string_view project_id) {
  const std::string cleaned = text::clean_name(label);
  const std::string key = capture_words::fold_key(cleaned);
  if (key.empty()) return std::unexpected(quote::debug(cleaned) + " has no letters or digits to match on");

  // The project itself is excluded by id, so a label equal to its own name is accepted.
  auto other = query_optional(store, "SELECT name FROM projects WHERE id != ?2 AND lower(name) = lower(?1)", read_text,
                              cleaned, project_id);
  // Two layers: `other` is false when the query failed, `*other` is empty when no project matched,
  // and `**other` is the clashing name.
  if (!other) return as_failure(other.error());
  if (*other) {
    return std::unexpected(quote::debug(cleaned) + " is already the name of the project " + quote::debug(**other) +
                           " - an alias can never win against a real name");
  }
  // Labels that fold to the same key share one row, so setting one again replaces the label and
  // repoints it to the new project.
  auto r = execute(store,
                   "INSERT INTO project_aliases (alias, label, project_id) VALUES (?1, ?2, ?3)"
                   " ON CONFLICT(alias) DO UPDATE SET label = excluded.label, project_id = excluded.project_id",
                   key, cleaned, project_id);
  if (!r) return as_failure(r.error());
  return {};
}

std::expected<void, std::string> delete_project_alias(Store& store, std::string_view label) {
  // The result is dropped on success, so callers aren't told whether an alias matched.
  auto r = execute(store, "DELETE FROM project_aliases WHERE alias = ?1", capture_words::fold_key(label));
  if (!r) return as_failure(r.error());
  return {};
}

std::expected<std::vector<ProjectAlias>, std::string> list_project_aliases(Store& store) {
  auto rows = query_rows(store,
                         "SELECT a.label, a.project_id, p.name FROM project_aliases a"
                         " JOIN projects p ON p.id = a.project_id"
                         " ORDER BY p.name, a.label COLLATE BINARY",
                         [](const Row& r) { return ProjectAlias{r.text(0), r.text(1), r.text(2)}; });
  if (!rows) return as_failure(rows.error());
  return std::move(*rows);
}

std::expected<bool, std::string> project_name_taken(Store& store, std::string_view name, std::string_view project_id) {
  auto row = query_optional(store, "SELECT 1 FROM projects WHERE name = ?1 COLLATE NOCASE AND id <> ?2", read_int64,
                            name, project_id);
  if (!row) return as_failure(row.error());
  return row->has_value();
}

// A rename is left out once the project's name equals the wanted one, ignoring ASCII case; its row
// stays in the table.
std::expected<std::vector<ProjectRename>, std::string> list_project_renames(Store& store) {
  // Project names are unique without regard to ASCII case, so the blocking
  // subquery yields at most one name.
  auto rows = query_rows(store,
                         "SELECT r.project_id, r.wanted_name, p.name, r.noticed_at,"
                         " (SELECT o.name FROM projects o WHERE o.id <> r.project_id"
                         "  AND o.name = r.wanted_name COLLATE NOCASE)"
                         " FROM project_renames r JOIN projects p ON p.id = r.project_id"
                         " WHERE p.name <> r.wanted_name COLLATE NOCASE"
                         " ORDER BY r.noticed_at DESC",
                         [](const Row& r) {
                           // Column 4, the blocking name, goes before column 3 to follow the
                           // struct's order; it is NULL when no other project holds the wanted
                           // name.
                           return ProjectRename{r.text(0), r.text(1), r.text(2), r.opt_text(4), r.text(3)};
                         });
  if (!rows) return as_failure(rows.error());
  return std::move(*rows);
}

std::expected<int, std::string> dismiss_project_rename(Store& store, std::string_view project_id) {
  auto r = execute(store, "DELETE FROM project_renames WHERE project_id = ?1", project_id);
  if (!r) return as_failure(r.error());
  return *r;
}

}  // namespace vantu::store

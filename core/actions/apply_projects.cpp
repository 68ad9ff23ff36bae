// Applying the sidebar's kinds (projects and folders, always named, never
// given by id) and the user dictionary. The store operations do the writing
// and speak a refusal as one sentence, which becomes the action's note.
#include <fmt/format.h>

#include "core/actions/apply_internal.h"
#include "core/store/dictionary.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/text/text.h"
#include "shared/base/unicode.h"

namespace vantu::store::apply_detail {

Step apply_one(ApplyContext& ctx, Action::CreateProject& a) {
  auto existing = find_project_by_name(ctx.store, a.name);
  if (!existing) return std::unexpected(existing.error());
  auto project = find_or_create_project(ctx, a.name);
  if (!project) return std::unexpected(project.error());
  if (!*project) {
    ctx.note(project->error());
    return {};
  }
  if (!*existing) a.created_id = std::move(**project);
  return {};
}

Step apply_one(ApplyContext& ctx, Action::CreateFolder& a) {
  auto existing = find_folder_by_name(ctx.store, a.name);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return {};
  auto created = create_folder(ctx.store, a.name);
  if (!created) {
    ctx.note(fmt::format("Couldn't create the folder '{}': {}", a.name, created.error()));
    return {};
  }
  ctx.applied.folders_created.emplace_back(unicode::trim(a.name));
  // The id of the row made, which a lookup by name cannot always find again.
  a.created_id = std::move(*created);
  return {};
}

Step apply_one(ApplyContext& ctx, Action::MoveProjectToFolder& a) {
  auto project = find_project_by_name(ctx.store, a.project);
  if (!project) return std::unexpected(project.error());
  if (!*project) return {};

  std::optional<std::string> folder_id;
  if (a.folder && !unicode::trim(*a.folder).empty()) {
    std::string_view name = unicode::trim(*a.folder);
    auto found = find_folder_by_name(ctx.store, name);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      folder_id = std::move(**found);
    } else {
      auto created = create_folder(ctx.store, name);
      if (!created) return {};
      ctx.applied.folders_created.emplace_back(name);
      folder_id = std::move(*created);
    }
  }

  if (auto moved = move_project_to_folder(ctx.store, **project, folder_id); !moved) {
    ctx.note(fmt::format("Couldn't move the project '{}': {}", a.project, moved.error()));
    return {};
  }
  ctx.applied.sidebar_updates += 1;
  return {};
}

Step apply_one(ApplyContext& ctx, Action::RenameProject& a) {
  auto project = find_project_by_name(ctx.store, a.from);
  if (!project) return std::unexpected(project.error());
  if (!*project) {
    ctx.note(fmt::format("No project called '{}' to rename", a.from));
    return {};
  }
  if (auto renamed = rename_project(ctx.store, **project, a.to); !renamed) {
    ctx.note(fmt::format("Couldn't rename '{}' to '{}': {}", a.from, a.to, renamed.error()));
    return {};
  }
  ctx.applied.sidebar_updates += 1;
  return {};
}

Step apply_one(ApplyContext& ctx, Action::RenameFolder& a) {
  auto folder = find_folder_by_name(ctx.store, a.from);
  if (!folder) return std::unexpected(folder.error());
  if (!*folder) {
    ctx.note(fmt::format("No folder called '{}' to rename", a.from));
    return {};
  }
  if (auto renamed = rename_folder(ctx.store, **folder, a.to); !renamed) {
    ctx.note(fmt::format("Couldn't rename the folder '{}' to '{}': {}", a.from, a.to, renamed.error()));
    return {};
  }
  ctx.applied.sidebar_updates += 1;
  return {};
}

Step apply_one(ApplyContext& ctx, Action::DeleteFolder& a) {
  auto folder = find_folder_by_name(ctx.store, a.name);
  if (!folder) return std::unexpected(folder.error());
  if (!*folder) {
    ctx.note(fmt::format("No folder called '{}' to delete", a.name));
    return {};
  }
  // Not store::delete_folder: that opens a transaction of its own.
  if (auto r = execute(ctx.store, "UPDATE projects SET folder_id = NULL WHERE folder_id = ?1", **folder); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = execute(ctx.store, "DELETE FROM folders WHERE id = ?1", **folder); !r) {
    return std::unexpected(r.error());
  }
  ctx.applied.sidebar_updates += 1;
  return {};
}

// Whether the row with that id is archived now (none when it is gone).
DbResult<std::optional<bool>> is_archived(Store& store, std::string_view table_sql, std::string_view id) {
  return query_optional(store, table_sql, [](const Row& r) { return r.flag(0); }, id);
}

// A row already in the state asked for is left as it is, archive time and
// all, so that undo has nothing of this action to take back.
Step apply_archive_project(ApplyContext& ctx, const std::string& name, bool archive, std::optional<bool>& changed) {
  const std::string_view verb = archive ? "archive" : "unarchive";
  auto project = find_project_by_name(ctx.store, name);
  if (!project) return std::unexpected(project.error());
  if (!*project) {
    ctx.note(fmt::format("No project called '{}' to {}", name, verb));
    return {};
  }
  auto state = is_archived(ctx.store, "SELECT archived_at IS NOT NULL FROM projects WHERE id = ?1", **project);
  if (!state) return std::unexpected(state.error());
  const bool already = *state && **state == archive;
  if (!already) {
    if (auto done = set_project_archived(ctx.store, **project, archive); !done) {
      ctx.note(fmt::format("Couldn't {} the project '{}': {}", verb, name, done.error()));
      return {};
    }
  }
  changed = !already;
  (archive ? ctx.applied.archived : ctx.applied.unarchived).emplace_back(unicode::trim(name));
  return {};
}

// In a folder that stands archived already, the projects that do not (taken
// out by hand since) are archived along with it as the folder would have
// taken them; the folder keeps its own time. Answers their ids, or the
// refusal.
using ProjectIds = std::expected<std::vector<std::string>, std::string>;

DbResult<ProjectIds> archive_rest_of_folder(ApplyContext& ctx, std::string_view folder_id) {
  auto active = query_rows(ctx.store, "SELECT id FROM projects WHERE folder_id = ?1 AND archived_at IS NULL ORDER BY id",
                           read_text, folder_id);
  if (!active) return std::unexpected(active.error());
  if (active->empty()) return ProjectIds(std::move(*active));
  auto archived = execute(ctx.store,
                          "UPDATE projects SET archived_at = datetime('now'), archived_with_folder = 1"
                          " WHERE folder_id = ?1 AND archived_at IS NULL",
                          folder_id);
  if (!archived) return ProjectIds(std::unexpect, sqlite_error_message(archived.error()));
  return ProjectIds(std::move(*active));
}

Step apply_archive_folder(ApplyContext& ctx, const std::string& name, bool archive, std::optional<bool>& changed,
                          std::optional<std::vector<std::string>>* projects_archived) {
  const std::string_view verb = archive ? "archive" : "unarchive";
  auto folder = find_folder_by_name(ctx.store, name);
  if (!folder) return std::unexpected(folder.error());
  if (!*folder) {
    ctx.note(fmt::format("No folder called '{}' to {}", name, verb));
    return {};
  }
  auto state = is_archived(ctx.store, "SELECT archived_at IS NOT NULL FROM folders WHERE id = ?1", **folder);
  if (!state) return std::unexpected(state.error());
  bool already = *state && **state == archive;
  if (already && projects_archived) {
    auto rest = archive_rest_of_folder(ctx, **folder);
    if (!rest) return std::unexpected(rest.error());
    if (!*rest) {
      ctx.note(fmt::format("Couldn't archive the folder '{}': {}", name, rest->error()));
      return {};
    }
    if (!(*rest)->empty()) {
      already = false;
      *projects_archived = std::move(**rest);
    }
  } else if (!already) {
    if (auto done = set_folder_archived(ctx.store, **folder, archive); !done) {
      ctx.note(fmt::format("Couldn't {} the folder '{}': {}", verb, name, done.error()));
      return {};
    }
  }
  changed = !already;
  (archive ? ctx.applied.archived : ctx.applied.unarchived).push_back(std::string(unicode::trim(name)) + " (folder)");
  return {};
}

Step apply_one(ApplyContext& ctx, Action::AddDictionary& a) {
  // The dictionary's own lookup, so that the entry read is the entry the add
  // then writes.
  auto before = find_dictionary_entry(ctx.store, a.heard);
  if (!before) {
    ctx.note(fmt::format(
        "Couldn't read the current spelling for '{}' ({}), so it was left alone rather than overwritten with no way "
        "back.",
        a.heard, sqlite_error_message(before.error())));
    return {};
  }
  std::optional<std::string_view> written;
  if (a.written) written = *a.written;
  auto added = add_dictionary_entry(ctx.store, a.heard, written);
  if (!added) {
    ctx.note(fmt::format("Couldn't add '{}' to the dictionary: {}", a.heard, added.error()));
    return {};
  }
  // Only a change that happened may be undone, and undo must tell an entry
  // this add made (deleted again) from one it changed (set back, to no
  // spelling when "" is recorded): a refused add records neither.
  if (*before) {
    auto written_now = query_row(ctx.store, "SELECT written FROM dictionary WHERE id = ?1",
                                 [](const Row& r) { return r.opt_text(0); }, (*before)->id);
    if (!written_now) return std::unexpected(written_now.error());
    a.previous = (*before)->written.value_or("");
    a.entry_id = (*before)->id;
    a.after = written_now->value_or("");
  } else {
    a.created_id = std::move(*added);
  }
  ctx.applied.sidebar_updates += 1;
  return {};
}

// Every entry the words name goes: an older store can hold 'new york' and
// 'new  york' side by side, which the list shows alike.
Step apply_one(ApplyContext& ctx, Action::RemoveDictionary& a) {
  auto entries = find_dictionary_entries(ctx.store, a.heard);
  if (!entries) return std::unexpected(entries.error());
  int removed = 0;
  for (const auto& entry : *entries) {
    auto deleted = delete_dictionary_entry(ctx.store, entry.id);
    if (!deleted) return std::unexpected(deleted.error());
    removed += *deleted;
  }
  if (removed == 0) ctx.note(fmt::format("No dictionary entry called '{}' to remove", a.heard));
  ctx.applied.sidebar_updates += static_cast<std::uint64_t>(removed);
  return {};
}

}  // namespace vantu::store::apply_detail

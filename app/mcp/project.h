// Where an MCP tool call works: the database file it opens and the one
// project (the scope) it may touch, derived from the working directory the
// coding assistant runs in, or pinned by VANTU_PROJECT. Nothing is cached:
// every call reads the environment and the store afresh, so a project the
// user renames, archives, sets aside or aliases takes effect at the next call.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/paths.h"
#include "core/store/store.h"
#include "core/store/projects.h"
#include "core/store/store_files.h"
#include "shared/base/json.h"

namespace vantu::mcp {

// The project one tool call works in.
struct ProjectScope {
  std::string id;
  std::string name;  // single-line
  std::string how;   // how it was matched, as vantu_which_project shows it
  bool operator==(const ProjectScope&) const = default;
};

// Which projects a lookup may find.
enum class ProjectFilter {
  Eligible,  // neither archived nor set aside from agents
  Archived,  // archived, set aside or not
  SetAside,  // set aside and not archived
};

// The database a call opens, and whose its files must be.
struct DatabasePath {
  std::string path;
  // The desktop program's own file must be the user's, as the desktop
  // program holds it; one the user named is used whoever owns it.
  store::StoreOwner owner = store::StoreOwner::User;
  // The desktop program's own file, which must then exist.
  bool must_exist = false;
  bool operator==(const DatabasePath&) const = default;
};

// VANTU_DB verbatim when set, else the desktop program's own file, whose
// existence open_store looks at once it holds the folder.
DatabasePath database_path();

// How long a call waits for the desktop program's carry-over of former data
// to let go of the store's folder, for gate and hold together, as long as
// it waits on a lock the desktop program holds on the store itself.
inline constexpr std::chrono::milliseconds kCarryOverWait{5000};

// A store open for one call, with the shared hold on its folder that keeps
// the desktop program's carry-over from judging or replacing the store's
// files while the call uses them; the store closes before the hold goes.
struct OpenStore {
  paths::DataFolderHold hold;
  paths::DataFolderHold linked_hold;  // the folder a linked store lies in
  store::Store store;
};

// Holds the store's folder first, waiting up to `wait` while a carry-over
// runs (refused with a sentence that says so when it outlasts the wait), so
// that nothing is judged while a start places files: then the desktop
// program's own file must exist ("no Vantu database at ..."), the store's
// files are judged (store::judge_store_files, whose refusal names the file)
// and it is opened read-write without creating it and without migrating,
// adding missing late columns and the permission schema as the desktop
// program does at every start; otherwise the error is SQLite's own text.
std::expected<OpenStore, std::string> open_store(const DatabasePath& db,
                                                 std::chrono::milliseconds wait = kCarryOverWait);
inline std::expected<OpenStore, std::string> open_store(const std::string& path,
                                                        store::StoreOwner owner = store::StoreOwner::AsStoreFile,
                                                        std::chrono::milliseconds wait = kCarryOverWait) {
  return open_store(DatabasePath{path, owner, false}, wait);
}

// VANTU_CWD verbatim when set, else the process's directory; none when that
// cannot be read either.
std::optional<std::filesystem::path> working_directory();

// The last component of a path as text: none for a root, "." or ".." ending,
// or a name that is not valid UTF-8.
std::optional<std::string> last_component(const std::filesystem::path& path);

// A path as text, invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// VANTU_PROJECT trimmed; none when unset, blank or not valid UTF-8.
std::optional<std::string> pinned_project();

// The first project of the list that passes the filter and whose name has the
// text's fold key, else the one an alias of that key names when it passes.
// Null when nothing matches; the error text when the aliases cannot be read.
std::expected<const store::Project*, std::string> find_project(const std::vector<store::Project>& projects,
                                                               store::Store& store, std::string_view text,
                                                               ProjectFilter filter);

// The project id the alias with the text's fold key names; none for an empty
// key (without touching the database) or when no alias has it.
store::DbResult<std::optional<std::string>> project_id_by_alias(store::Store& store, std::string_view text);

// The scope of a project matched through the working directory: by its own
// name when the directory's name has its key, else through an alias.
ProjectScope directory_match(const std::filesystem::path& working_directory, const store::Project& project);

// The scope of this call, confirmed by the `project` argument when given; the
// refusal text for the agent otherwise.
std::expected<ProjectScope, std::string> resolve_scope(store::Store& store, const json::Node& arguments);

}  // namespace vantu::mcp

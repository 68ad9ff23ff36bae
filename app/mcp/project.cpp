/*
 * Opens the store that a tool call works on and settles the one project the call may touch.
 * open_store holds the store's folder, judges its files and only then opens it; resolve_scope
 * reads the projects from the open store and takes the scope from VANTU_PROJECT or, when that is
 * not set, from the working directory's name. Both routes look for an eligible project first and
 * search the archived and set-aside ones only to explain a refusal. A `project` argument can
 * confirm the scope but not change it. Errors are returned as finished sentences, and nothing is
 * kept between calls.
 */
#include "app/mcp/project.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "app/mcp/args.h"
#include "app/mcp/texts.h"
#include "core/base/paths.h"
#include "core/permissions/permissions.h"
#include "core/store/schema.h"
#include "shared/capture_words.h"
#include "shared/prompt_text.h"
#include "shared/base/unicode.h"

namespace vantu::mcp {

namespace fs = std::filesystem;

namespace {

// An environment variable as text; one that is unset or not valid UTF-8 is none.
std::optional<std::string> env_text(const char* name) {
  // A variable that is set to nothing gives empty text, not none, so a caller that takes blank for
  // unset has to check for it, as pinned_project does.
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The filters do not overlap: a project that is both archived and excluded passes Archived only,
// so it is reported as archived and not as set aside.
bool passes(const store::Project& project, ProjectFilter filter) {
  switch (filter) {
    case ProjectFilter::Eligible: return !project.archived && !project.ai_excluded;
    case ProjectFilter::Archived: return project.archived;
    case ProjectFilter::SetAside: return project.ai_excluded && !project.archived;
  }
  return false;
}

// The scope that VANTU_PROJECT pins, or why it cannot.
std::expected<ProjectScope, std::string> pinned_scope(const std::vector<store::Project>& projects,
                                                      store::Store& store, const std::string& pinned) {
  // The result has two layers: an error means that the lookup failed, a null pointer that nothing
  // matched. Eligible comes first, so a live project wins over an archived one of the same name.
  auto eligible = find_project(projects, store, pinned, ProjectFilter::Eligible);
  if (!eligible) return std::unexpected(eligible.error());
  if (*eligible) return ProjectScope{(*eligible)->id, one_line((*eligible)->name), "VANTU_PROJECT=" + pinned};

  // From here on no scope can result; the further lookups only choose which refusal is given.
  auto archived = find_project(projects, store, pinned, ProjectFilter::Archived);
  if (!archived) return std::unexpected(archived.error());
  if (*archived) {
    return std::unexpected(fmt::format(
        "VANTU_PROJECT={} names a project that is ARCHIVED, so it is out of reach. Unarchive it in Vantu. Setting "
        "VANTU_PROJECT cannot get past this - it is the same gate.",
        one_line((*archived)->name)));
  }
  auto set_aside = find_project(projects, store, pinned, ProjectFilter::SetAside);
  if (!set_aside) return std::unexpected(set_aside.error());
  if (*set_aside) {
    return std::unexpected(fmt::format(
        "VANTU_PROJECT={} names a project that is SET ASIDE from agents - the person keeps it by hand - so it is out "
        "of reach. Ask them to switch it back in Vantu's project menu. Setting VANTU_PROJECT cannot get past this - "
        "it is the same gate.",
        one_line((*set_aside)->name)));
  }
  return std::unexpected(fmt::format("VANTU_PROJECT={} matches no Vantu project", pinned));
}

// The scope that the working directory's name gives, or why it cannot.
std::expected<ProjectScope, std::string> directory_scope(const std::vector<store::Project>& projects,
                                                         store::Store& store, const fs::path& directory) {
  // A directory such as / or one ending in .. has no usable name, and the search among eligible
  // projects is skipped.
  const std::optional<std::string> base = last_component(directory);
  if (base) {
    auto eligible = find_project(projects, store, *base, ProjectFilter::Eligible);
    if (!eligible) return std::unexpected(eligible.error());
    if (*eligible) return directory_match(directory, **eligible);
  }
  // With an empty name the lookups below match nothing, because find_project returns null for an
  // empty key, and the message about an unmatched directory is reached.
  const std::string name = base.value_or("");

  auto archived = find_project(projects, store, name, ProjectFilter::Archived);
  if (!archived) return std::unexpected(archived.error());
  if (*archived) {
    return std::unexpected(fmt::format(
        "the project {} matches this directory but is ARCHIVED, so it is out of reach. Unarchive it in Vantu and "
        "this will work. Do NOT add an alias or create a second project: an alias resolves to an archived project no "
        "more than its own name does, and a new one would split the work in two. VANTU_PROJECT will not help either "
        "- it is the same gate.",
        one_line((*archived)->name)));
  }
  auto set_aside = find_project(projects, store, name, ProjectFilter::SetAside);
  if (!set_aside) return std::unexpected(set_aside.error());
  if (*set_aside) {
    return std::unexpected(fmt::format(
        "the project {} matches this directory but is SET ASIDE from agents - the person keeps it by hand - so it "
        "is out of reach. Ask them to switch it back in Vantu's project menu. Do NOT add an alias or create a second "
        "project, and VANTU_PROJECT will not help either - it is the same gate.",
        one_line((*set_aside)->name)));
  }

  std::string names;
  for (const auto& p : projects) {
    // Archived and set-aside projects are left out of the list, so the message offers no name that
    // would be refused in turn.
    if (!passes(p, ProjectFilter::Eligible)) continue;
    if (!names.empty()) names += ", ";
    names += one_line(p.name);
  }
  return std::unexpected(fmt::format(
      "the working directory {} does not match any Vantu project. Projects: {}. Create one with vantu_create_project "
      "(name it after this directory), add an alias for this folder in Vantu's settings, or set VANTU_PROJECT in "
      "this harness's MCP config.",
      path_text(directory), names));
}

// The `project` argument may only name the scope itself, by name or alias.
std::expected<void, std::string> confirm_scope(const std::vector<store::Project>& projects, store::Store& store,
                                               const ProjectScope& scope, const std::string& asked) {
  auto eligible = find_project(projects, store, asked, ProjectFilter::Eligible);
  if (!eligible) return std::unexpected(eligible.error());
  if (*eligible) {
    // Ids are compared, not names, so an alias of the scoped project confirms it just as its name
    // does.
    if ((*eligible)->id == scope.id) return {};
    const std::string other = one_line((*eligible)->name);
    return std::unexpected(fmt::format(
        "this directory is scoped to {0}, so {1} is out of reach. To work on {1}, run the agent from its own "
        "directory, or set VANTU_PROJECT={1} in that harness's MCP config.",
        scope.name, other));
  }
  auto set_aside = find_project(projects, store, asked, ProjectFilter::SetAside);
  if (!set_aside) return std::unexpected(set_aside.error());
  if (*set_aside) {
    return std::unexpected(fmt::format(
        "{} is SET ASIDE from agents - the person keeps it by hand - so it is out of reach. This directory is scoped "
        "to {}.",
        one_line((*set_aside)->name), scope.name));
  }
  // Archived projects are not looked up here, so the name of one gets the same answer as an
  // unknown name.
  return std::unexpected(fmt::format("no Vantu project called {}. This directory is scoped to {}.", asked, scope.name));
}

}  // namespace

DatabasePath database_path() {
  // The last field is must_exist. It is false for a named file, so a missing one is reported by
  // SQLite when opening fails, and true for the default path, where open_store gives its own
  // advice. AsStoreFile lets a named store belong to another user.
  if (auto db = env_text("VANTU_DB")) return DatabasePath{*db, store::StoreOwner::AsStoreFile, false};
  return DatabasePath{paths::database_path().string(), store::StoreOwner::User, true};
}

namespace {

// Shared by the holds on both folders. Both are taken before the store is opened, so it holds true
// that nothing was read or changed.
std::string carried_over(const fs::path& store) {
  return fmt::format(
      "the Vantu database {} is being carried over from an earlier version of Vantu right now, so nothing was read "
      "or changed - retry in a moment",
      path_text(store));
}

// The hold on `folder` within what is left of the call's wait; a folder
// that cannot be held at all (missing, one not ours to read, a file system
// without such locks) is no folder a carry-over replaces files in.
std::expected<paths::DataFolderHold, std::string> hold_for_call(const fs::path& folder, const fs::path& store,
                                                                std::chrono::steady_clock::time_point deadline) {
  // Measured afresh for each hold: of a wait of 2000 ms, a first hold that took 1500 leaves 500
  // for the second. Past the deadline the difference is negative and is raised to zero below.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto hold = paths::hold_folder_for_call(folder, std::max(left, std::chrono::milliseconds(0)));
  if (!hold) return std::unexpected(carried_over(store));
  return std::move(*hold);
}

}  // namespace

std::expected<OpenStore, std::string> open_store(const DatabasePath& db, std::chrono::milliseconds wait) {
  // Fixed once, so that the holds on two folders share a single wait instead of each having the
  // full time.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const fs::path path = db.path;
  // A bare file name such as vantu.db has an empty parent path; "." then stands for the current
  // folder, which can be held.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  OpenStore opened;
  // Before anything of the store is looked at: while a start carries data
  // over, vantu.db may be missing or half placed.
  auto hold = hold_for_call(folder, path, deadline);
  if (!hold) return std::unexpected(hold.error());
  opened.hold = std::move(*hold);
  std::error_code ec;
  // This form of exists does not throw; a path that cannot be examined counts as missing and gets
  // the same message.
  if (db.must_exist && !fs::exists(path, ec)) {
    return std::unexpected(
        fmt::format("no Vantu database at {} - open the app once, or set VANTU_DB", path_text(path)));
  }
  // SQLite would wait on a FIFO for good, or roll another user's journal
  // into the store: nothing is opened before every file is judged.
  auto files = store::judge_store_files(db.path, db.owner);
  if (!files) return std::unexpected(files.error());
  // A store linked from another folder: that folder is held too.
  if (!files->store.empty() && files->linked && !fs::equivalent(files->store.parent_path(), folder, ec)) {
    // Reached only for a different folder: fs::equivalent compares the folders themselves, not
    // their spelling, so a link to a file beside it takes no second hold.
    auto linked = hold_for_call(files->store.parent_path(), files->store, deadline);
    if (!linked) return std::unexpected(linked.error());
    opened.linked_hold = std::move(*linked);
  }
  // Never created here: a mistyped VANTU_DB must not leave an empty file.
  auto store = store::open_existing_unmigrated(db.path);
  if (!store) return std::unexpected(store::sqlite_error_message(store.error()));
  // Both steps run on every open, before a tool sees the store. If either fails, no store is
  // returned and `opened` is destroyed together with its holds.
  if (auto r = store::ensure_column(*store); !r) return std::unexpected(store::sqlite_error_message(r.error()));
  if (auto r = permissions::ensure_schema(*store); !r) {
    return std::unexpected(store::sqlite_error_message(r.error()));
  }
  // The holds travel in the same object as the store, so they last as long as the caller keeps it.
  opened.store = std::move(*store);
  return opened;
}

std::optional<fs::path> working_directory() {
  // Taken as given, without checking that the folder exists, and preferred to the process's own
  // directory.
  if (auto cwd = env_text("VANTU_CWD")) return fs::path(*cwd);
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  // The current directory can be unavailable, for instance after it was deleted. resolve_scope
  // treats that as an error only when no project is pinned.
  if (ec) return std::nullopt;
  return current;
}

std::optional<std::string> last_component(const fs::path& path) {
  // The last named component, with "." components and trailing slashes
  // ignored; a path ending in ".." or naming only a root has none.
  const std::string text = path.string();
  // A view into `text`, copied only on return. For /srv/backend/./ the pieces are "", srv,
  // backend, "." and "", which leaves backend.
  std::string_view last;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after the last slash, even an empty one, is visited;
  // `start` then becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece(text.data() + start, end - start);
    if (!piece.empty() && piece != ".") last = piece;
    start = end + 1;
  }
  // What .. refers to cannot be told from the text alone, so such a path gives no name rather than
  // a wrong one.
  if (last.empty() || last == "..") return std::nullopt;
  if (!unicode::is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

// For messages only: with bytes that are not UTF-8 the result no longer spells the real path, so
// it must not be used to open a file.
std::string path_text(const fs::path& path) { return unicode::lossy_utf8(path.string()); }

std::optional<std::string> pinned_project() {
  auto value = env_text("VANTU_PROJECT");
  if (!value) return std::nullopt;
  std::string_view trimmed = unicode::trim(*value);
  // A blank value counts as not pinned, and the working directory decides.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The query compares the folded key exactly, so an alias is found only if it was stored in the
// same folded form. An empty key gives none without a query.
store::DbResult<std::optional<std::string>> project_id_by_alias(store::Store& store, std::string_view text) {
  const std::string key = capture_words::fold_key(text);
  if (key.empty()) return std::nullopt;
  return store::query_optional(store, "SELECT project_id FROM project_aliases WHERE alias = ?1", store::read_text,
                               key);
}

// The pointer refers into `projects`, so it is valid only while that vector lives unchanged. Null
// means no match; an error means that the aliases could not be read.
std::expected<const store::Project*, std::string> find_project(const std::vector<store::Project>& projects,
                                                               store::Store& store, std::string_view text,
                                                               ProjectFilter filter) {
  const std::string key = capture_words::fold_key(text);
  if (key.empty()) return nullptr;
  // Names are tried before aliases, and among equal names the first in the list wins.
  for (const auto& p : projects) {
    if (passes(p, filter) && capture_words::fold_key(p.name) == key) return &p;
  }
  auto alias = project_id_by_alias(store, text);
  if (!alias) {
    return std::unexpected(fmt::format(
        "could not read this database to resolve {} ({}). This is a temporary failure, not a missing project - "
        "retry. Do NOT create a project or add an alias in response to this.",
        one_line(text), store::sqlite_error_message(alias.error())));
  }
  if (!*alias) return nullptr;
  // An alias may lead to a project that the filter rejects, which counts as no match. The alias of
  // an archived project thus gives null for Eligible and the project for Archived.
  for (const auto& p : projects) {
    if (passes(p, filter) && p.id == **alias) return &p;
  }
  return nullptr;
}

// Expects a project that the directory has already been matched to: if the names differ once
// folded, an alias is taken to be the reason. For Backend, /srv/backend is described by its path
// alone, while /srv/be adds "via the alias be".
ProjectScope directory_match(const fs::path& working_directory, const store::Project& project) {
  const std::string base = last_component(working_directory).value_or("");
  ProjectScope scope{project.id, one_line(project.name), ""};
  if (capture_words::fold_key(base) == capture_words::fold_key(project.name)) {
    scope.how = fmt::format("working directory {}", path_text(working_directory));
  } else {
    scope.how = fmt::format("working directory {}, via the alias {}", path_text(working_directory), base);
  }
  return scope;
}

std::expected<ProjectScope, std::string> resolve_scope(store::Store& store, const json::Node& arguments) {
  const std::optional<std::string> asked = arg_text(arguments, "project");
  const std::optional<std::string> pinned = pinned_project();
  const std::optional<fs::path> directory = working_directory();

  // Read once, and every lookup of this call works on the same list, which also keeps the pointers
  // from find_project valid.
  auto projects = store::list_projects(store);
  if (!projects) return std::unexpected(store::sqlite_error_message(projects.error()));
  if (projects->empty()) return std::unexpected("this Vantu install has no projects yet");

  std::expected<ProjectScope, std::string> scope;
  // A pin rules the directory out altogether: if it cannot be resolved, the call fails and does
  // not fall back to the directory.
  if (pinned) {
    scope = pinned_scope(*projects, store, *pinned);
  } else if (directory) {
    scope = directory_scope(*projects, store, *directory);
  } else {
    return std::unexpected("cannot determine the working directory");
  }
  // An error in the scope itself is returned before the `project` argument is considered, so
  // asking for a project by name cannot make up for it.
  if (!scope || !asked) return scope;
  if (auto confirmed = confirm_scope(*projects, store, *scope, *asked); !confirmed) {
    return std::unexpected(confirmed.error());
  }
  return scope;
}

}  // namespace vantu::mcp

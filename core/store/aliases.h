// Two small records about project names: aliases (other names the user gives
// a project, kept under their fold key) and rename clashes (a project that
// arrived by sync and had to take another name because its own was taken).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/store.h"

namespace vantu::store {

// Field order is the JSON key order.
struct ProjectAlias {
  std::string label;
  std::string project_id;
  std::string project_name;  // the project's current name

  bool operator==(const ProjectAlias&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ProjectAlias& a);

// Field order is the JSON key order.
struct ProjectRename {
  std::string project_id;
  std::string wanted_name;
  std::string actual_name;                // the project's current name
  std::optional<std::string> blocked_by;  // the other project holding wanted_name, if any
  std::string noticed_at;

  bool operator==(const ProjectRename&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ProjectRename& r);

// Adds an alias for the project, or moves the alias with the same fold key to
// it under the new label. Refuses a label with nothing to match on and one
// that is another project's name: an alias never wins against a real name.
std::expected<void, std::string> set_project_alias(Store& store, std::string_view label, std::string_view project_id);
// Deletes the alias the label folds to; no such alias is no failure.
std::expected<void, std::string> delete_project_alias(Store& store, std::string_view label);
// Every alias with its project's name, ordered by that name, then by label.
std::expected<std::vector<ProjectAlias>, std::string> list_project_aliases(Store& store);

// Whether a project other than `project_id` has this name (ASCII case ignored).
std::expected<bool, std::string> project_name_taken(Store& store, std::string_view name, std::string_view project_id);

// The clashes still in force (the project does not hold its wanted name),
// newest first.
std::expected<std::vector<ProjectRename>, std::string> list_project_renames(Store& store);
// Returns the number of clash rows deleted.
std::expected<int, std::string> dismiss_project_rename(Store& store, std::string_view project_id);

}  // namespace vantu::store

// The misfiled-project guard: the user said which project new work belongs
// in ("the project called garden tools") and the model filed the new tasks
// elsewhere. The finding becomes a question offering to create the named
// project, to keep the model's project, or to skip; the answer goes back to
// the model with the others, so no answer of it is read here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/run/guard_text.h"
#include "core/store/actions.h"

namespace vantu::pipeline {

struct MisfiledProject {
  std::string named;  // the name as heard, lower-cased
  std::string filed;  // the project of the first create_task
  bool operator==(const MisfiledProject&) const = default;
};

// The project names the text gives after "project(s) named/called": up to
// four words, ending before a linking word ("for", "in", "and" ...), in text
// order.
std::vector<std::string> named_projects(std::string_view text);

// The first named project and the first create_task's project, when the text
// names a project and no create_task is filed under a project matching any
// named one (name_matches). None without create_task actions.
std::optional<MisfiledProject> find_misfiled_project(std::string_view text, std::span<const store::Action> actions);

// "I couldn't find a project called "x"." with the options to create it, to
// file under the chosen project, and to skip.
GuardQuestion word_misfiled_project_question(std::string_view named, std::string_view filed,
                                             guard_phrases::Language language);

}  // namespace vantu::pipeline

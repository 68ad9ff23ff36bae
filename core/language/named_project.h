// Finding the project that a transcript names: "add it to the list in my
// garden project" names "Garden Project". Names are compared by
// capture_words::fold_key, so case, accents, spaces and punctuation do not
// matter.
#pragma once

#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::named_project {

struct NamedProject {
  std::string name;             // as stored
  std::int64_t open_tasks = 0;  // its tasks whose status is not "done"
  bool operator==(const NamedProject&) const = default;
};

// The one name of `names` that the text names after "in", "of", "from",
// "under", "inside" or "within" (skipping "a", "my", "the", "our"), as a
// phrase of one to four words. The longest matching phrase wins; two names
// matched by phrases of the same length make the result none.
std::optional<std::string> match_project_name(std::string_view text, std::span<const std::string_view> names);

// The project the text names, with its open-task count among `tasks`.
// Projects need a `name`; tasks a `project_name` and a `status`.
template <std::ranges::input_range Projects, std::ranges::input_range Tasks>
std::optional<NamedProject> find_named_project(std::string_view text, const Projects& projects, const Tasks& tasks) {
  std::vector<std::string_view> names;
  for (const auto& project : projects) names.emplace_back(project.name);
  auto name = match_project_name(text, names);
  if (!name) return std::nullopt;
  NamedProject found{*name, 0};
  for (const auto& task : tasks) {
    if (std::string_view(task.project_name) == found.name && std::string_view(task.status) != "done") {
      ++found.open_tasks;
    }
  }
  return found;
}

}  // namespace vantu::named_project

// One project of the service's list of the projects the signed-in account
// belongs to, as the sync client hands it to the store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantu::sync {

struct Membership {
  std::string project_id;
  std::string role;  // as the service sent it: "owner", "editor", "viewer" or anything else
  std::int64_t others = 0;  // how many other accounts belong to the project
  std::optional<bool> ai_excluded;  // none: the service did not say
  std::optional<std::string> name;
  std::optional<std::string> folder;  // none: not filed

  bool operator==(const Membership&) const = default;
};

}  // namespace vantu::sync

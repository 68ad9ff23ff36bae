// Whether the GitHub CLI, `gh`, is on this machine and signed in, and as
// whom: `gh auth status` run and its text read. It changes nothing and
// never fails; every problem is in the answer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::mcp_install {

struct GhStatus {
  bool available = false;
  bool logged_in = false;
  std::optional<std::string> account;
};

// {"available", "logged_in", "account"} in that order; account may be null.
json::Value to_json(const GhStatus& status);

// Finds a tool's executable by its bare name ("gh"), or none.
using ToolLookup = std::function<std::optional<std::filesystem::path>(std::string_view)>;

// What `gh auth status` said: signed in when it exited with 0 and the text
// holds "Logged in to"; the account is the first word after "account " on
// the first line that has it.
GhStatus read_gh_auth_status(int exit_code, std::string_view text);

// Runs the `gh` that `find` names. Not found, not runnable, or still
// running after `limit`: not available.
GhStatus gh_status(const ToolLookup& find, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace vantu::mcp_install

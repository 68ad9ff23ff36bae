// Test helpers for the coding-assistant integrations: a temporary HOME with
// none of our variables leaking in, and fake command-line programs written
// as small shell scripts.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vantu::mcp_install::test_fakes {

// A temporary home folder for one test; VANTU_CLAUDE_BIN, VANTU_MCP_BIN and
// USERPROFILE unset, PATH narrowed to the system folders.
struct FakeHome {
  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.path().c_str()};
  testing::ScopedEnv profile{"USERPROFILE", nullptr};
  testing::ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
  testing::ScopedEnv claude{"VANTU_CLAUDE_BIN", nullptr};
  testing::ScopedEnv mcp{"VANTU_MCP_BIN", nullptr};
  testing::ScopedEnv path{"PATH", "/usr/bin:/bin"};

  const std::filesystem::path& root() const { return dir.path(); }
  // Writes `content` to `relative` under the home folder, folders made.
  std::filesystem::path put(const std::string& relative, const std::string& content) const {
    auto file = dir.path() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    return file;
  }
};

// An executable /bin/sh script at `path` running `body`.
inline std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace vantu::mcp_install::test_fakes

// Stand-ins for command-line tools in tests: a temporary bin folder holding
// small shell scripts, put alone on PATH (HOME moved to a temporary folder
// too, so no tool of the user's is found), with the executable cache cleared
// before and after.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/model/cli_tools.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vantu::tools::test {

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct ToolBin {
  vantu::testing::TempDir bin;
  vantu::testing::TempDir home;
  vantu::testing::ScopedEnv path{"PATH", bin.path().c_str()};
  vantu::testing::ScopedEnv home_env{"HOME", home.path().c_str()};

  ToolBin() { clear_executable_cache(); }
  ~ToolBin() { clear_executable_cache(); }

  // A tool named `name` running `body` under /bin/sh.
  std::filesystem::path script(const std::string& name, const std::string& body) {
    auto file = bin.path() / name;
    write_file(file, "#!/bin/sh\n" + body + "\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }
  // Puts the system's tools after the scripts.
  void add_system_path() { path.set((bin.path().string() + ":/usr/bin:/bin").c_str()); }
};

}  // namespace vantu::tools::test

// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vantu::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Points the application-data folder (XDG_DATA_HOME) at a temporary folder
// for the lifetime of the object, and restores it afterwards.
class ScopedAppData {
 public:
  ScopedAppData();
  ~ScopedAppData();
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string previous_;
  bool had_previous_ = false;
};

// The whole content of a file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vantu::testing

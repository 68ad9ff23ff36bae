/*
 * Makes a uniquely named folder per TempDir and points XDG_DATA_HOME at one for ScopedAppData;
 * that variable is process-wide, so nested ScopedAppData objects must end in reverse order.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vantu::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vantu-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

ScopedAppData::ScopedAppData() {
  if (const char* prev = std::getenv("XDG_DATA_HOME")) {
    previous_ = prev;
    had_previous_ = true;
  }
  setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
}

ScopedAppData::~ScopedAppData() {
  if (had_previous_) {
    setenv("XDG_DATA_HOME", previous_.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace vantu::testing

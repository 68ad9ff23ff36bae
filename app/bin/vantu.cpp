// The desktop program. Until the shell exists it opens (and so creates and
// migrates) the store in the application-data folder and exits.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/base/paths.h"
#include "core/store/store.h"

int main() {
  using namespace vantu;
  std::error_code ec;
  std::filesystem::create_directories(paths::app_data_dir(), ec);
  if (ec) {
    std::fprintf(stderr, "vantu: cannot create %s: %s\n", paths::app_data_dir().c_str(), ec.message().c_str());
    return 1;
  }
  auto store = store::open(paths::database_path().string());
  if (!store) {
    std::fprintf(stderr, "vantu: cannot open the database: %s\n", store::sqlite_error_message(store.error()).c_str());
    return 1;
  }
  std::printf("vantu: store ready at %s\n", paths::database_path().c_str());
  return 0;
}

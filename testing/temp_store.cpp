/*
 * Hands the opened store to the caller by move; the TempDir must outlive it, since its destructor
 * deletes the folder holding the file.
 */
#include "testing/temp_store.h"
#include "core/compose/open.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantu::testing {

store::Store open_test_store(const TempDir& dir, std::string_view name) {
  auto opened = store::open(dir.file(std::string(name)));
  if (!opened) {
    std::fprintf(stderr, "cannot open a test store: %s\n", opened.error().message.c_str());
    std::abort();
  }
  return std::move(*opened);
}

}  // namespace vantu::testing

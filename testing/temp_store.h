// A fresh store for one test: vantu.db in a temporary folder, created and
// migrated by the real open.
#pragma once

#include <string_view>

#include "core/store/store.h"
#include "testing/temp_dir.h"

namespace vantu::testing {

// Opens `name` in `dir`; a store that cannot be opened stops the test
// program with the reason, since no test can go on without one.
store::Store open_test_store(const TempDir& dir, std::string_view name = "vantu.db");

}  // namespace vantu::testing

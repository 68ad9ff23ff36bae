// A fresh store for the tests of what hangs on projects, with projects made
// by the real create path.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/store/projects.h"
#include "testing/temp_store.h"

namespace vantu::store {

class ProjectStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Store s = testing::open_test_store(dir);
  std::vector<std::string> created;

  // A new project's id; empty, with the test failed, when none was made.
  std::string project(std::string_view name) {
    auto id = create_project(s, name, created);
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    EXPECT_TRUE(id && *id) << (id && !*id ? id->error() : "");
    return id && *id ? **id : "";
  }
};

}  // namespace vantu::store

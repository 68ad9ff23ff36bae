// A fresh store in a temporary folder for a store test, with the plain-SQL
// helpers most such tests use: a statement that must succeed, and the one
// number or text a query answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/store.h"
#include "core/compose/open.h"
#include "testing/temp_dir.h"

namespace vantu::store {

class FreshStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Store store = open_fresh(dir.file("vantu.db"));

  // A store that cannot be opened fails the test, which goes on with an
  // unopened one.
  static Store open_fresh(const std::string& path) {
    auto s = open(path);
    if (!s) ADD_FAILURE() << "open: " << s.error().message;
    return s ? std::move(*s) : Store();
  }

  // Runs one statement that must succeed.
  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto r = execute(store, text, args...);
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }

  std::int64_t count(std::string_view text) {
    auto n = query_row(store, text, read_int64);
    EXPECT_TRUE(n) << text << ": " << (n ? "" : n.error().message);
    return n ? *n : -1;
  }

  // The one text (or NULL) a query answers.
  std::optional<std::string> value(std::string_view text) {
    auto v = query_row(
        store, text, [](const Row& r) { return r.is_null(0) ? std::optional<std::string>() : std::optional(r.text(0)); });
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().message);
    return v ? *v : std::nullopt;
  }
};

}  // namespace vantu::store

// The signed-in program of the account tests, with the spelling helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "core/spellings/spellings.h"
#include "shared/spelling_records.h"

namespace vantu::spellings::test {

// Each helper locks the store for a single statement, so a test can run a pass right after it. The
// helpers work on account u1.
class SignedInSpellings : public accounts_test::SignedInApp {
 protected:
  // Two hints with the same heard and written forms get the same spelling_id, whatever their
  // created_at.
  static Hint hint(std::string heard, std::string written, std::string created_at = "2026-03-01T10:00:00Z") {
    return Hint{heard, written, "Call " + written, "t1", "c1", "p1", std::move(created_at)};
  }
  void queue(const Hint& h) {
    auto queued = queue_operation(*app->state().store.lock(), "u1", spelling_id(h.heard, h.written),
                                  serialize_hint(h));
    ASSERT_TRUE(queued) << queued.error();
  }
  void queue_forget(const std::string& id) {
    auto queued = queue_operation(*app->state().store.lock(), "u1", id, std::nullopt);
    ASSERT_TRUE(queued) << queued.error();
  }
  // Uses EXPECT because ASSERT needs a void function; after a failure the caller gets an empty
  // list.
  LearnedSpellingList list() {
    auto listed = list_spellings(*app->state().store.lock(), std::string_view("u1"));
    EXPECT_TRUE(listed) << listed.error();
    return listed.value_or(LearnedSpellingList{});
  }
};

}  // namespace vantu::spellings::test

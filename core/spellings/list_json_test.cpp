/*
 * Checks the list's JSON as exact text, so key order and nulls count as well as values.
 */
#include "core/spellings/list_json.h"

#include <gtest/gtest.h>

namespace vantu::spellings {
namespace {

TEST(LearnedSpellingListJson, KeysInOrderAndNullsForNone) {
  LearnedSpellingList list;
  list.spellings.push_back({"s1", Hint{"kubernetis", "Kubernetes", "Deploy", "t1", "c1", "p1", "2025-03-01T10:00:00.000Z"}});
  list.pending = 2;
  EXPECT_EQ(json::dump(to_json(list)),
            R"({"owner":null,"spellings":[{"id":"s1","heard":"kubernetis","written":"Kubernetes","context":"Deploy",)"
            R"("source_task_id":"t1","source_capture_id":"c1","source_project_id":"p1",)"
            R"("created_at":"2025-03-01T10:00:00.000Z"}],"pending":2,"error":null})");
  // Reuses the same list with the optionals filled; pending stays 2 from above, and no spellings
  // must give an empty array, not null.
  list.owner = "u1";
  list.error = "offline";
  list.spellings.clear();
  EXPECT_EQ(json::dump(to_json(list)), R"({"owner":"u1","spellings":[],"pending":2,"error":"offline"})");
}

}  // namespace
}  // namespace vantu::spellings

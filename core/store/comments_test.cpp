/*
 * Exercises adding, listing and deleting comments against a fresh store that holds one project and
 * one task. Effects are checked through the returned values and by counting rows with plain SQL,
 * so a refusal that still wrote something would show up. The last test changes the project's
 * sharing and role with SQL and expects add_comment to follow.
 */
#include "core/store/comments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/ids.h"
#include "testing/temp_store.h"

namespace vantu::store {
namespace {

class CommentsTest : public ::testing::Test {
 protected:
  // Declared before the store, so it is destroyed after it: the store closes while its directory
  // still exists.
  testing::TempDir dir;
  Store s = testing::open_test_store(dir);

  void SetUp() override {
    ASSERT_TRUE(execute(s, "INSERT INTO projects (id, name) VALUES ('p1', 'Home')"));
    ASSERT_TRUE(execute(s, "INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Fix the sink')"));
  }

  // A failed query gives -1, which no row count can equal, so it cannot pass for an empty table.
  std::int64_t count(std::string_view sql) { return query_row(s, sql, read_int64).value_or(-1); }
};

TEST_F(CommentsTest, AddTrimsTheBodyAndStampsTheOrigin) {
  auto c = add_comment(s, "t1", "  first line\n\n  second  line \n", TaskOrigin::Manual);
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(ids::is_ulid(c->id));
  EXPECT_EQ(c->task_id, "t1");
  // Only the ends are trimmed; the blank line and the double spaces inside the body stay.
  EXPECT_EQ(c->body, "first line\n\n  second  line");
  EXPECT_EQ(c->origin, "manual");
  EXPECT_EQ(c->author_id, std::nullopt);
  EXPECT_EQ(c->author_email, std::nullopt);
  EXPECT_EQ(c->created_at.size(), 19u);

  auto agent = add_comment(s, "t1", "from the assistant", TaskOrigin::Mcp);
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->origin, "mcp");
  // The dump is compared as text, which pins the order of the keys and shows that absent authors
  // appear as null instead of being left out.
  EXPECT_EQ(json::dump(to_json(*agent)), R"({"id":")" + agent->id +
                                             R"(","task_id":"t1","body":"from the assistant","author_id":null,)"
                                             R"("author_email":null,"origin":"mcp","created_at":")" +
                                             agent->created_at + "\"}");
}

TEST_F(CommentsTest, RefusalsComeBeforeAnyWrite) {
  // Blank body and unknown task together: the error shows that the body is checked first.
  auto blank = add_comment(s, "no-such-task", " \n\t\u3000 ", TaskOrigin::Manual);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "A comment cannot be empty");
  auto missing = add_comment(s, "no-such-task", "hello", TaskOrigin::Manual);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Task not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments"), 0);
}

TEST_F(CommentsTest, ListsOldestFirstAndDeletes) {
  std::vector<std::string> added;
  for (auto body : {"one", "two", "three"}) {
    auto c = add_comment(s, "t1", body, TaskOrigin::Voice);
    ASSERT_TRUE(c);
    added.push_back(c->id);
    // Three comments can share one created_at second, and the tie is then broken by id. The pause
    // gives each id a later millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  auto listed = list_comments(s, "t1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*listed)[i].id, added[i]);
  // An unknown task lists as empty, not as an error.
  EXPECT_TRUE(list_comments(s, "other")->empty());

  EXPECT_EQ(delete_comment(s, "no-such-comment"), 0);
  EXPECT_EQ(delete_comment(s, added[1]), 1);
  EXPECT_EQ(list_comments(s, "t1")->size(), 2u);

  // Deleting the task takes its two remaining comments along.
  ASSERT_TRUE(execute(s, "DELETE FROM tasks WHERE id = 't1'"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments"), 0);
}

TEST_F(CommentsTest, SharedProjectQueuesTheCommentAndReadOnlyRefuses) {
  ASSERT_TRUE(execute(s, "UPDATE projects SET shared = 1 WHERE id = 'p1'"));
  auto c = add_comment(s, "t1", "hello", TaskOrigin::Manual);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox WHERE entity = 'comment'"), 1);

  // This only changes a row that is already there; the test inserts none itself.
  ASSERT_TRUE(execute(s, "UPDATE project_permissions SET role = 'viewer' WHERE project_id = 'p1'"));
  auto refused = add_comment(s, "t1", "again", TaskOrigin::Manual);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("project_read_only"), std::string::npos) << refused.error();
  // The one row is the comment added before the role changed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments"), 1);
}

}  // namespace
}  // namespace vantu::store

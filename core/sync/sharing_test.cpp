/*
 * Exercises sharing against a real store: each test creates projects, folders, tasks or
 * attachments, calls the sharing functions, then checks both the returned value and the rows left
 * in the tables. The queue tables are read with plain SQL, so the checks do not depend on the sync
 * engine. Several tests repeat a call to show that a second run adds nothing.
 */
#include "core/sync/sharing.h"

#include <gtest/gtest.h>

#include "core/store/folders.h"
#include "core/store/project_store_test_fixture.h"
#include "core/store/projects.h"
#include "shared/base/regex.h"

namespace vantu::store {
namespace {

class SharingTest : public ProjectStoreTest {
 protected:

  // A task titled `title` (its own id when none: the placeholder form).
  void task(std::string_view id, std::string_view project_id, std::optional<std::string> title = std::nullopt) {
    // A failed ASSERT in a helper leaves only the helper, so the calling test still runs on and
    // may report further failures.
    ASSERT_TRUE(execute(s, "INSERT INTO tasks (id, project_id, title) VALUES (?1, ?2, ?3)", id, project_id,
                        title.value_or(std::string(id))));
  }

  // A stored attachment holds five bytes, which is the size the upload checks expect; otherwise
  // bytes is NULL, as for a file not on this device.
  void attachment(std::string_view id, std::string_view task_id, bool stored = true) {
    ASSERT_TRUE(stored ? execute(s,
                                 "INSERT INTO attachments (id, task_id, filename, mime, bytes)"
                                 " VALUES (?1, ?2, 'photo.png', 'image/png', x'0102030405')",
                                 id, task_id)
                       : execute(s,
                                 "INSERT INTO attachments (id, task_id, filename, mime, bytes)"
                                 " VALUES (?1, ?2, 'remote.png', 'image/png', NULL)",
                                 id, task_id));
  }

  // A failed query gives -1, which no expected count equals, so it shows up as a failed check.
  std::int64_t count(std::string_view sql) { return query_row(s, sql, read_int64).value_or(-1); }
};

TEST_F(SharingTest, ShareProjectQueuesTasksAndStoredAttachmentsOnce) {
  std::string p = project("Trip");
  std::string other = project("Other");
  task("t1", p, "Book flights");
  task("t2", p);  // placeholder: title equals id
  task("t3", other, "Elsewhere");
  attachment("a1", "t1");
  attachment("a2", "t2");
  attachment("a3", "t3");

  auto queued = share_project(s, p);
  ASSERT_TRUE(queued) << queued.error();
  // Only t1 counts: t2 is a placeholder, t3 belongs to the other project, and the project's own
  // operation is not included.
  EXPECT_EQ(*queued, 1);
  EXPECT_FALSE(s.in_transaction());
  EXPECT_TRUE(list_projects(s)->at(0).shared);

  struct Op {
    std::string op_id, entity, entity_id, fields, client_ts;
  };
  auto ops = query_rows(s, "SELECT op_id, entity, entity_id, fields, client_ts FROM outbox ORDER BY entity, entity_id",
                        [](const Row& r) { return Op{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)}; });
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 2u);  // the project (by trigger) and t1
  // Sorting by entity puts "project" before "task", which fixes the positions used here.
  EXPECT_EQ((*ops)[0].entity, "project");
  const Op& t1 = (*ops)[1];
  EXPECT_EQ(t1.entity, "task");
  EXPECT_EQ(t1.entity_id, "t1");
  static const regex::Regex hex32(R"(^[0-9a-f]{32}$)");
  static const regex::Regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
  // Sixteen random bytes in hex make 32 lower-case digits.
  EXPECT_TRUE(hex32.is_match(t1.op_id)) << t1.op_id;
  EXPECT_TRUE(stamp.is_match(t1.client_ts)) << t1.client_ts;

  auto fields = nlohmann::ordered_json::parse(t1.fields);
  std::vector<std::string> keys;
  for (const auto& [k, v] : fields.items()) keys.push_back(k);
  // Checks order as well as presence: ordered_json keeps the keys as they stand in the stored
  // text, with created_at last because it is added after the synced fields.
  EXPECT_EQ(keys, (std::vector<std::string>{"origin", "remind_offset", "title", "details", "priority", "status",
                                            "completed_at", "due_date", "due_time", "estimate_minutes", "repeat",
                                            "created_at"}));
  EXPECT_EQ(fields["title"], "Book flights");
  // The helper never sets status or details, so these two checks cover what the tables hold for a
  // task inserted with only a title.
  EXPECT_EQ(fields["status"], "open");
  EXPECT_TRUE(fields["details"].is_null());

  struct Upload {
    std::string attachment_id, project_id, task_id, op_id, filename;
    std::int64_t size;
  };
  auto uploads = query_rows(
      s, "SELECT attachment_id, project_id, task_id, op_id, filename, size FROM attachment_uploads ORDER BY 1",
      [](const Row& r) { return Upload{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.int64(5)}; });
  ASSERT_TRUE(uploads);
  ASSERT_EQ(uploads->size(), 2u);  // the placeholder's attachment too, not the other project's
  EXPECT_EQ((*uploads)[0].attachment_id, "a1");
  EXPECT_EQ((*uploads)[1].attachment_id, "a2");
  EXPECT_EQ((*uploads)[1].task_id, "t2");
  EXPECT_EQ((*uploads)[0].project_id, p);
  // length() of a blob counts bytes, and the helper stored x'0102030405'.
  EXPECT_EQ((*uploads)[0].size, 5);
  EXPECT_TRUE(hex32.is_match((*uploads)[0].op_id));

  // Shared already: nothing more.
  EXPECT_EQ(share_project(s, p), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_uploads"), 2);
}

TEST_F(SharingTest, ShareProjectEdges) {
  EXPECT_EQ(share_project(s, "nope"), std::unexpected("Project not found"));
  // The early return for an unknown project must also have ended its transaction, or the next call
  // would start inside it.
  EXPECT_FALSE(s.in_transaction());

  // No tasks: only the project itself is queued.
  std::string empty = project("Empty");
  // Zero is also the result for a newly shared project without tasks, so the count alone does not
  // tell it from one shared before; the outbox row does.
  EXPECT_EQ(share_project(s, empty), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox WHERE entity = 'project'"), 1);

  // An attachment already queued keeps its row; one without bytes here is not queued.
  std::string p = project("Photos");
  task("t1", p, "One");
  task("t2", p, "Two");
  attachment("a1", "t1");
  attachment("a2", "t2", false);
  ASSERT_TRUE(execute(s,
                      "INSERT INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, mime, size)"
                      " VALUES ('a1', ?1, 't1', 'earlier', 'photo.png', 'image/png', 5)",
                      p));
  // Both tasks are queued whatever the state of their attachments.
  EXPECT_EQ(share_project(s, p), 2);
  // The op_id 'earlier' surviving shows that the existing row was neither replaced nor duplicated,
  // and a2 is absent because its bytes are NULL.
  EXPECT_EQ(query_row(s, "SELECT group_concat(attachment_id || ':' || op_id) FROM attachment_uploads", read_text),
            "a1:earlier");
}

TEST_F(SharingTest, ShareFolderAndShareAll) {
  auto f = create_folder(s, "Team").value();
  std::string a = project("A");
  std::string b = project("B");
  std::string loose = project("Loose");
  task("ta", a, "Task A");
  ASSERT_TRUE(move_project_to_folder(s, a, f));
  ASSERT_TRUE(move_project_to_folder(s, b, f));
  // Sharing b beforehand leaves only a for the folder call, hence the 1 below. It also shows that
  // sharing a project does not mark the folder it is in.
  ASSERT_TRUE(share_project(s, b));

  EXPECT_FALSE(*is_folder_shared(s, f));
  EXPECT_EQ(share_folder(s, f), 1);
  EXPECT_TRUE(*is_folder_shared(s, f));
  EXPECT_FALSE(*is_folder_shared(s, "nope"));
  EXPECT_EQ(share_folder(s, f), 0);  // all shared: marks again, shares none

  // Only the project outside the folder is still unshared at this point.
  EXPECT_EQ(share_all_unshared_projects(s), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE shared = 0"), 0);
  EXPECT_EQ(share_all_unshared_projects(s), 0);
  (void)loose;
}

TEST_F(SharingTest, SharedFolderNames) {
  ASSERT_TRUE(create_folder(s, "beta"));
  ASSERT_TRUE(create_folder(s, "Alpha"));
  ASSERT_TRUE(create_folder(s, "Gamma"));
  // "ALPHA" matches the folder "Alpha" and "beta" matches exactly; "missing" matches no row and is
  // passed over without an error, giving 2.
  EXPECT_EQ(mark_folder_shared_by_name(s, {"ALPHA", "beta", "missing"}), 2);
  EXPECT_EQ(mark_folder_shared_by_name(s, {"alpha", "Gamma"}), 1);  // alpha is shared already
  // Plain byte order would give Alpha, Gamma, beta, so this result depends on the case-insensitive
  // sort.
  EXPECT_EQ(*list_shared_folder_names(s), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
}

TEST_F(SharingTest, SentInvites) {
  std::string p = project("Trip");
  EXPECT_TRUE(list_sent_invites(s, p)->empty());
  EXPECT_EQ(*get_sent_invite(s, "nope"), std::nullopt);

  // A lifetime of 0 seconds makes the expiry equal the creation time, since both are taken within
  // the same insert.
  auto first = record_sent_invite(s, p, "ann@example.com", "editor", "tok1", 0, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->project_id, p);
  EXPECT_EQ(first->expires_at, first->created_at);
  EXPECT_FALSE(first->code);

  auto second = record_sent_invite(s, p, "bob@example.com", "viewer", "tok2", 86400, "C0DE");
  ASSERT_TRUE(second);
  // The times are compared as text, which works because SQLite's datetime format is fixed-width
  // with the largest unit first.
  EXPECT_GT(second->expires_at, second->created_at);
  EXPECT_EQ(*get_sent_invite(s, second->id), *second);

  // Recorded in the same second: the later one comes first.
  auto list = list_sent_invites(s, p);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // With equal created_at values the higher rowid decides. Should the clock tick between the two
  // inserts, the newer time gives the same order.
  EXPECT_EQ((*list)[0].id, second->id);
  EXPECT_EQ((*list)[1].id, first->id);

  // The conversion goes through to_json, found by argument-dependent lookup in the invite's
  // namespace.
  nlohmann::ordered_json j = *second;
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "email", "role", "token", "created_at", "expires_at",
                                            "code"}));
  EXPECT_EQ(j["code"], "C0DE");

  ASSERT_TRUE(delete_sent_invite(s, first->id));
  // The first delete removed the row, so the repeat has to report that there is nothing to delete.
  EXPECT_EQ(delete_sent_invite(s, first->id), std::unexpected("No such invite"));

  // The second invite still exists here, so the count of 0 shows that deleting a project takes its
  // invites along.
  ASSERT_TRUE(delete_project(s, p));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sent_invites"), 0);
  // With the project gone, recording an invite for its id has to fail.
  EXPECT_FALSE(record_sent_invite(s, p, "x@example.com", "editor", "tok", 60, std::nullopt));
}

}  // namespace
}  // namespace vantu::store

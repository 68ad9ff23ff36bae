/*
 * Tests attachments and their upload queue on a temporary store holding one private and one shared
 * project. Most tests add files through add_attachment, then read the tables directly to see what
 * was queued or announced. Some rows and dates are written by plain SQL, to get states the calls
 * don't produce or to fix a sort order. Several tests also lean on the schema, which keeps files
 * and queue rows in step when tasks move or are deleted.
 */
#include "core/store/attachments.h"

#include <gtest/gtest.h>

#include "core/base/ids.h"
#include "testing/temp_store.h"

namespace vantu::store {
namespace {

// Four bytes, the size the orphan test expects. The tests compare them but don't decode them as an
// image.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G'};

class AttachmentsTest : public ::testing::Test {
 protected:
  // Declared before the store, so it is destroyed after it.
  testing::TempDir dir;
  Store s = testing::open_test_store(dir);

  // A private project "Home" with task t1 and a shared "Team" with task t2.
  void SetUp() override {
    // Projects go in before tasks, whose project_id refers to them. Home keeps the default for
    // shared, which makes it the private case.
    ASSERT_TRUE(execute(s, "INSERT INTO projects (id, name) VALUES ('p1', 'Home'), ('p2', 'Team')"));
    ASSERT_TRUE(execute(s, "UPDATE projects SET shared = 1 WHERE id = 'p2'"));
    ASSERT_TRUE(execute(s, "INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Fix the sink'), "
                           "('t2', 'p2', 'Plan the offsite')"));
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure
  // the test goes on with an empty id.
  std::string add(std::string_view task, std::string_view name = "photo.png", std::string_view mime = "image/png",
                  const std::vector<std::uint8_t>& bytes = kPng) {
    auto id = add_attachment(s, task, name, mime, bytes);
    // error() may be read only when there is no value, hence the condition.
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id.value_or("");
  }

  // A failed query gives -1, which no COUNT can return, so it can't pass for an empty table.
  std::int64_t count(std::string_view sql) { return query_row(s, sql, read_int64).value_or(-1); }
};

TEST(AttachmentNames, MimeAndFilenameRules) {
  // Besides the four kept types in mixed case, the table holds near misses: another image type, an
  // empty text, and a kept type followed by a parameter.
  const std::pair<std::string_view, std::string_view> mimes[] = {
      {" IMAGE/PNG \n", "image/png"}, {"image/Jpeg", "image/jpeg"},  {"image/webp", "image/webp"},
      {"image/gif", "image/gif"},     {"image/svg+xml", "application/octet-stream"},
      {"text/html", "application/octet-stream"}, {"", "application/octet-stream"},
      {"image/png; charset=x", "application/octet-stream"},
  };
  for (auto [in, out] : mimes) EXPECT_EQ(normalize_attachment_mime(in), out) << in;

  // The limit doesn't count the dots: 130 letters become 123 characters, while exactly 120 stay as
  // they are.
  EXPECT_EQ(clean_attachment_filename(std::string(130, 'a')), std::string(120, 'a') + "...");
  EXPECT_EQ(clean_attachment_filename(std::string(120, 'a')), std::string(120, 'a'));
  // The tab, the control character, the zero-width space and the plain spaces leave nothing, so
  // the fallback name is used.
  EXPECT_EQ(clean_attachment_filename(" \t\x01\u200b "), "shared file");
  EXPECT_EQ(clean_attachment_filename(" my\tphoto.png "), "my photo.png");
}

TEST_F(AttachmentsTest, PrivateTaskQueuesNothingSharedTaskQueuesTheStoredForm) {
  add("t1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_uploads"), 0);

  // Both the name and the type need changing here, so a queue row filled from the raw arguments
  // would show.
  std::string id = add("t2", "  holiday\tsnap.PNG ", "text/html", {1, 2, 3, 4, 5});
  auto row = query_row(
      s, "SELECT project_id, task_id, op_id, filename, mime, size, attempts, held FROM attachment_uploads "
         "WHERE attachment_id = ?1",
      [](const Row& r) {
        return std::tuple{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.int64(5), r.int64(6), r.int64(7)};
      },
      id);
  ASSERT_TRUE(row);
  auto [project, task, op, name, mime, size, attempts, held] = *row;
  EXPECT_EQ(project, "p2");
  EXPECT_EQ(task, "t2");
  // The operation id exists from the moment of queueing, not only once the upload is finished.
  EXPECT_TRUE(ids::is_ulid(op));
  // The queue sends what the row keeps, never the type as it was passed in.
  EXPECT_EQ(name, "holiday snap.PNG");
  EXPECT_EQ(mime, "application/octet-stream");
  EXPECT_EQ(size, 5);
  EXPECT_EQ(attempts, 0);
  EXPECT_EQ(held, 0);

  auto listed = list_task_attachments(s, "t2");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].filename, "holiday snap.PNG");
  EXPECT_EQ((*listed)[0].mime, "application/octet-stream");

  // The insert into attachments fails first, so the error is the foreign key's.
  auto missing_task = add_attachment(s, "no-such-task", "x.png", "image/png", kPng);
  ASSERT_FALSE(missing_task);
  EXPECT_EQ(missing_task.error(), "FOREIGN KEY constraint failed");
}

TEST_F(AttachmentsTest, SizesPresenceAndBytes) {
  std::string empty = add("t1", "empty.png", "image/png", {});
  // A row without bytes, as for a file not yet downloaded. Its old date sorts it before the file
  // just added, which fixes the indexes below.
  ASSERT_TRUE(execute(s, "INSERT INTO attachments (id, task_id, filename, mime, created_at) "
                         "VALUES ('remote', 't1', 'far.png', 'image/png', '2000-01-01 00:00:00')"));
  auto listed = list_task_attachments(s, "t1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0], (Attachment{"remote", "t1", "far.png", "image/png", 0, "2000-01-01 00:00:00", false}));
  EXPECT_EQ((*listed)[1].id, empty);
  EXPECT_EQ((*listed)[1].size, 0);
  // Both files have size 0; only present separates the empty one from the absent one.
  EXPECT_TRUE((*listed)[1].present);
  EXPECT_EQ(json::dump(to_json((*listed)[0])),
            R"({"id":"remote","task_id":"t1","filename":"far.png","mime":"image/png","size":0,)"
            R"("created_at":"2000-01-01 00:00:00","present":false})");

  auto absent = get_attachment_bytes(s, "remote");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "that file has not been downloaded to this device yet");
  // The same missing bytes give a different message here than from get_attachment_bytes.
  EXPECT_EQ(upload_attachment_bytes(s, "remote").error(), "that attachment has no bytes on this device");
  EXPECT_EQ(get_attachment_bytes(s, "gone").error(), "Query returned no rows");
  EXPECT_EQ(upload_attachment_bytes(s, "gone").error(), "Query returned no rows");

  ASSERT_TRUE(fill_attachment_bytes(s, "remote", kPng));
  // The second fill brings other bytes, so the comparison with kPng below also proves that nothing
  // was overwritten.
  auto filled = fill_attachment_bytes(s, "remote", std::vector<std::uint8_t>{9, 9});
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error(), "that file is already here, or is no longer referenced");
  EXPECT_EQ(fill_attachment_bytes(s, "gone", kPng).error(), "that file is already here, or is no longer referenced");
  auto got = get_attachment_bytes(s, "remote");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mime, "image/png");
  EXPECT_EQ(got->bytes, kPng);
  // An empty file reads back as an empty vector, not as missing bytes.
  EXPECT_EQ(*upload_attachment_bytes(s, empty), std::vector<std::uint8_t>{});
}

TEST_F(AttachmentsTest, OrphansAreListedAndFiledOnce) {
  std::string kept = add("t1");
  // An orphan with a recorded origin, to set against the one made below by deleting its task.
  ASSERT_TRUE(execute(s, "INSERT INTO attachments (id, task_id, filename, mime, orphaned_from, created_at) "
                         "VALUES ('old', NULL, 'old.png', 'image/png', 'Paint the fence', '2000-01-01 00:00:00')"));
  // Fixed dates make the newest-first order certain: 2001 before 2000.
  ASSERT_TRUE(execute(s, "UPDATE attachments SET created_at = '2001-01-01 00:00:00' WHERE id = ?1", kept));
  // The schema keeps the file and clears its task. No origin gets recorded here, so the listing
  // falls back to "a deleted task".
  ASSERT_TRUE(execute(s, "DELETE FROM tasks WHERE id = 't1'"));

  auto orphans = list_orphaned_attachments(s);
  ASSERT_TRUE(orphans);
  ASSERT_EQ(orphans->size(), 2u);
  EXPECT_EQ((*orphans)[0], (OrphanedAttachment{kept, "photo.png", "image/png", 4, "2001-01-01 00:00:00",
                                               "a deleted task"}));
  EXPECT_EQ((*orphans)[1].orphaned_from, "Paint the fence");
  EXPECT_EQ((*orphans)[1].size, 0);

  EXPECT_EQ(reattach_attachment(s, "old", "t2"), 1);
  // The file has a task by now, so it is no longer an orphan and no row matches.
  EXPECT_EQ(reattach_attachment(s, "old", "t2"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments WHERE id = 'old' AND orphaned_from IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_uploads"), 0);  // filing queues nothing
  EXPECT_EQ(list_orphaned_attachments(s)->size(), 1u);
}

TEST_F(AttachmentsTest, QueueLifecycle) {
  std::string a = add("t2", "a.png");
  std::string b = add("t2", "b.png");
  // With equal times only rowid can order the two, so a must come before b.
  ASSERT_TRUE(execute(s, "UPDATE attachment_uploads SET queued_at = '2000-01-01 00:00:00'"));

  auto due = pending_attachment_uploads(s, "p2");
  ASSERT_TRUE(due);
  ASSERT_EQ(due->size(), 2u);
  EXPECT_EQ((*due)[0], (QueuedUpload{a, "p2", "t2", "a.png", "image/png", 0}));
  EXPECT_EQ((*due)[1].attachment_id, b);
  // Uploads that have not failed need nothing from the user.
  EXPECT_TRUE(list_pending_uploads(s)->empty());

  EXPECT_TRUE(note_attachment_upload_failure(s, a, "timed out"));
  EXPECT_TRUE(hold_attachment_upload(s, b, "too large"));
  // An unknown id still reports true: the statement ran and matched no row.
  EXPECT_TRUE(note_attachment_upload_failure(s, "gone", "nothing changes"));
  due = pending_attachment_uploads(s, "p2");
  // a failed once but is still due; b is held and drops out.
  ASSERT_EQ(due->size(), 1u);
  EXPECT_EQ((*due)[0].attempts, 1);
  auto needy = list_pending_uploads(s);
  ASSERT_TRUE(needy);
  ASSERT_EQ(needy->size(), 2u);
  EXPECT_EQ((*needy)[0], (PendingUpload{a, "a.png", "Plan the offsite", 1, "timed out"}));
  EXPECT_EQ((*needy)[1], (PendingUpload{b, "b.png", "Plan the offsite", 1, "too large"}));

  // A held row is never due, whatever its attempts; retrying clears it.
  ASSERT_TRUE(execute(s, "UPDATE attachment_uploads SET attempts = 0 WHERE attachment_id = ?1", b));
  EXPECT_EQ(pending_attachment_uploads(s, "p2")->size(), 1u);
  ASSERT_TRUE(retry_attachment_upload(s, b));
  EXPECT_EQ(pending_attachment_uploads(s, "p2")->size(), 2u);
  // Only a is left, with its one failed try; the retry cleared b's count as well as its hold.
  EXPECT_EQ(list_pending_uploads(s)->size(), 1u);
  EXPECT_EQ(retry_attachment_upload(s, "gone").error(), "that upload is no longer queued");

  ASSERT_TRUE(cancel_attachment_upload(s, b));
  EXPECT_EQ(cancel_attachment_upload(s, b).error(), "that file is no longer waiting to be sent");
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments"), 2);  // the file stays

  // The queue keeps the task it was queued for; a task that went away shows so.
  ASSERT_TRUE(execute(s, "UPDATE attachment_uploads SET task_id = 'vanished' WHERE attachment_id = ?1", a));
  EXPECT_EQ(list_pending_uploads(s)->at(0).task_title, "a deleted task");

  EXPECT_EQ(delete_attachment(s, a), 1);
  EXPECT_EQ(delete_attachment(s, a), 0);
  // a was the last one queued, and its queue row went with the file.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_uploads"), 0);
}

TEST_F(AttachmentsTest, FinishWritesTheQueuedOperationOnce) {
  std::string id = add("t2", "plan.png", " Image/PNG ", {1, 2, 3});
  // Read now, because finishing deletes the queue row that holds it.
  auto op = query_row(s, "SELECT op_id FROM attachment_uploads WHERE attachment_id = ?1", read_text, id);
  ASSERT_TRUE(op);
  // A file waiting to be sent follows its task into another shared project:
  // bytes uploaded to the old one announce nothing, and it stays queued.
  ASSERT_TRUE(execute(s, "INSERT INTO projects (id, name, shared) VALUES ('p3', 'Crew', 1)"));
  // Moving the task also changes the queue row's project_id to p3, the value
  // finish_attachment_upload compares with.
  ASSERT_TRUE(execute(s, "UPDATE tasks SET project_id = 'p3' WHERE id = 't2'"));
  // Counted after the move, so that anything the move itself writes to the outbox is left out of
  // the comparison.
  auto outbox_before = count("SELECT COUNT(*) FROM outbox");
  // The bytes went to p2 but the row now says p3: the call succeeds and writes nothing.
  ASSERT_TRUE(finish_attachment_upload(s, id, "p2"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), outbox_before);
  EXPECT_EQ(pending_attachment_uploads(s, "p3")->size(), 1u);

  ASSERT_TRUE(finish_attachment_upload(s, id, "p3"));
  auto row = query_row(
      s, "SELECT op_id, project_id, entity_id, fields, deleted, length(client_ts) FROM outbox WHERE entity = 'attachment'",
      [](const Row& r) { return std::tuple{r.text(0), r.text(1), r.text(2), r.text(3), r.int64(4), r.int64(5)}; });
  ASSERT_TRUE(row);
  // The operation keeps the id from queueing; no new one is made when the upload finishes.
  EXPECT_EQ(std::get<0>(*row), *op);
  EXPECT_EQ(std::get<1>(*row), "p3");
  EXPECT_EQ(std::get<2>(*row), id);
  EXPECT_EQ(std::get<3>(*row), R"({"task_id":"t2","filename":"plan.png","mime":"image/png","size":3})");
  EXPECT_EQ(std::get<4>(*row), 0);
  // The length of a time such as 2025-01-02T03:04:05.678Z.
  EXPECT_EQ(std::get<5>(*row), 24);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_uploads"), 0);

  // No project is given, so the check on it is skipped; the missing queue row is what fails.
  auto again = finish_attachment_upload(s, id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "that upload is no longer queued");
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), outbox_before + 1);

  // In a private project a queued file waits, and follows its task back out;
  // so does the first, whose row was still queued in the old project's log:
  // its bytes and row go again where the task is. With its task gone,
  // nothing is announced.
  std::string other = add("t2", "map.png", "image/png", {4});
  ASSERT_TRUE(execute(s, "UPDATE tasks SET project_id = 'p1' WHERE id = 't2'"));
  // The two are the first file, queued again, and map.png. Its earlier announcement has left the
  // outbox, as the next count shows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_uploads WHERE project_id = 'p1'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox WHERE entity = 'attachment'"), 0);
  ASSERT_TRUE(execute(s, "UPDATE tasks SET project_id = 'p3' WHERE id = 't2'"));
  std::string last = add("t2", "list.png", "image/png", {5});
  ASSERT_TRUE(execute(s, "DELETE FROM tasks WHERE id = 't2'"));
  // With the task deleted, the call still succeeds: it adds no operation and only drops the queue
  // row.
  ASSERT_TRUE(finish_attachment_upload(s, last));
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox WHERE entity = 'attachment'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_uploads WHERE attachment_id = '" + last + "'"), 0);
  // Both files outlive their task, whether their upload was finished or not.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments WHERE id IN ('" + other + "', '" + last + "')"), 2);
}

TEST_F(AttachmentsTest, FinishRollsBackWhenTheOutboxRefuses) {
  std::string id = add("t2");
  auto op = query_row(s, "SELECT op_id FROM attachment_uploads WHERE attachment_id = ?1", read_text, id);
  ASSERT_TRUE(op);
  // Takes the upload's op_id in advance, so that the insert in finish_attachment_upload breaks the
  // unique constraint after its transaction has begun.
  ASSERT_TRUE(execute(s,
                      "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) "
                      "VALUES (?1, 'p2', 'task', 'x', '{}', 'now')",
                      *op));
  auto failed = finish_attachment_upload(s, id);
  ASSERT_FALSE(failed);
  // Searches for a part of the text, because SQLite adds the table and column to it.
  EXPECT_NE(failed.error().find("UNIQUE constraint failed"), std::string::npos) << failed.error();
  // The early return must close the transaction as well as undo it, or the store could not begin
  // the next one.
  EXPECT_FALSE(s.in_transaction());
  // The queue row is still there, so the upload is not lost.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_uploads"), 1);
}

}  // namespace
}  // namespace vantu::store

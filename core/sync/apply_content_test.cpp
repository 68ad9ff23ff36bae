/*
 * Applies hand-built attachment, comment and occurrence ops to a store with two projects and
 * checks the stored rows, the refusal texts and the report's counts. Tests seed rows with raw SQL
 * where needed, hand apply() a project's log and an op, then read the columns back joined into one
 * string. The report adds up over the calls within a test, so an expected count covers the ops
 * applied before it. The last tests mix in task deletes, where the result depends on both the
 * order of the calls and the position given to make_op.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/sync/apply.h"
#include "core/sync/apply_test_fixture.h"

namespace vantu::store {
namespace {

using sync_types::Entity;
using sync_types::Op;

// Project P with tasks T and U, project Q with task V.
class ContentOpTest : public PulledApplyTest {
 protected:
  void SetUp() override {
    add_project("P", "Home");
    add_project("Q", "Work");
    // The third argument is the task's title; the orphaned file test expects V's title "v" back in
    // orphaned_from.
    add_task("T", "P", "t");
    add_task("U", "P", "u");
    add_task("V", "Q", "v");
  }

  // Seeds a row that already has content, so a test can tell from the two bytes whether an op kept
  // them. An empty task_id stores a file that belongs to no task.
  void file(std::string_view id, std::optional<std::string_view> task_id) {
    sql("INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES (?1, ?2, 'old.png', 'image/png', x'0102')",
        id, task_id);
  }
  // Returns a marker when the op was applied, because calling error() on an expected that holds a
  // value is undefined. The caller's text comparison then fails too and shows what happened.
  std::string failure(std::string_view log, const Op& op) {
    auto r = apply(log, op);
    EXPECT_FALSE(r);
    return r ? std::string("<applied>") : r.error();
  }
};

TEST_F(ContentOpTest, AttachmentNameAndTypeAreNarrowed) {
  struct Case {
    std::string fields;
    std::string stored;  // filename|mime
  };
  // The type is trimmed and lowercased before it is judged, so "IMAGE/PNG" and " image/webp " pass
  // as images, while text/plain falls back to application/octet-stream. A missing or non-string
  // filename becomes "shared file" and does not fail the op.
  const Case cases[] = {
      {R"({"task_id":"T","filename":"a.png","mime":"IMAGE/PNG"})", "a.png|image/png"},
      {R"({"task_id":"T","filename":"notes.txt","mime":"text/plain"})", "notes.txt|application/octet-stream"},
      {R"({"task_id":"T","mime":" image/webp "})", "shared file|image/webp"},
      {R"({"task_id":"T","filename":7,"mime":null})", "shared file|application/octet-stream"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh id per case (A1 to A4) makes every op an insert, so no case inherits values from the
    // one before.
    std::string id = "A" + std::to_string(++n);
    ASSERT_TRUE(apply("P", make_op(1, Entity::Attachment, id, c.fields))) << c.fields;
    // The trailing 1 means bytes is NULL: the op brings the file's name and type, not its content.
    EXPECT_EQ(value("SELECT filename || '|' || mime || '|' || (bytes IS NULL) FROM attachments WHERE id = '" + id + "'"),
              c.stored + "|1")
        << c.fields;
  }
  EXPECT_EQ(report.attachments_applied, std::size(cases));
}

TEST_F(ContentOpTest, AttachmentMovesWithinItsProjectKeepingItsBytes) {
  file("A", "T");
  // T and U are both in P, so the change of task is allowed; hex 0102 afterwards shows that the
  // update left the content alone.
  ASSERT_TRUE(apply("P", make_op(1, Entity::Attachment, "A", R"({"task_id":"U","filename":"new.png"})")));
  EXPECT_EQ(value("SELECT task_id || '|' || filename || '|' || hex(bytes) FROM attachments WHERE id = 'A'"),
            "U|new.png|0102");
}

TEST_F(ContentOpTest, AttachmentRefusals) {
  file("AV", "V");
  file("AN", std::nullopt);
  // The op names T, which P does have, yet it is refused for where the existing row sits: the file
  // is on V, in Q.
  EXPECT_EQ(failure("P", make_op(1, Entity::Attachment, "AV", R"({"task_id":"T"})")),
            "attachment AV already belongs to another project (Q) - an op may not move a file between projects");
  // A file without a task counts as foreign to P as well. The double parentheses arise because
  // "(no task)" fills the place of the project's name.
  EXPECT_EQ(failure("P", make_op(1, Entity::Attachment, "AN", R"({"task_id":"T"})")),
            "attachment AN already belongs to another project ((no task)) - an op may not move a file between "
            "projects");
  EXPECT_EQ(failure("P", make_op(1, Entity::Attachment, "A", R"({"filename":"x"})")),
            "an attachment op must name its task");
  // V exists in this store, but under Q, and P's log may not refer to it. No row A exists, so it
  // is the task check that refuses here.
  EXPECT_EQ(failure("P", make_op(1, Entity::Attachment, "A", R"({"task_id":"V"})")),
            "task V is unknown here - ops applied out of order?");
  EXPECT_EQ(value("SELECT task_id FROM attachments WHERE id = 'AV'"), "V");
}

TEST_F(ContentOpTest, DeletesOnlyReachTheLogsOwnRows) {
  file("AT", "T");
  file("AV", "V");
  sql("INSERT INTO comments (id, task_id, body) VALUES ('CT', 'T', 'b'), ('CV', 'V', 'b')");
  sql("INSERT INTO occurrences (id, task_id, slot) VALUES ('T@2025-03-01', 'T', '2025-03-01'), "
      "('V@2025-03-01', 'V', '2025-03-01')");
  // Spelling out the first pair fixes the element type, and the bare braces after it convert to
  // that type.
  for (auto [entity, id] : {std::pair{Entity::Attachment, "AT"}, {Entity::Attachment, "AV"}, {Entity::Comment, "CT"},
                            {Entity::Comment, "CV"}, {Entity::Occurrence, "T@2025-03-01"},
                            {Entity::Occurrence, "V@2025-03-01"}, {Entity::Comment, "missing"}}) {
    // A delete that matches nothing in P, be it a row of Q or an unknown id, must still succeed.
    // Of these seven, three remove a row and four change nothing.
    ASSERT_TRUE(apply("P", make_op(1, entity, id, "{}", /*deleted=*/true))) << id;
  }
  EXPECT_EQ(report.attachments_deleted, 1u);
  EXPECT_EQ(report.comments_deleted, 1u);
  EXPECT_EQ(report.occurrences_changed, 1u);
  EXPECT_EQ(value("SELECT group_concat(id) FROM (SELECT id FROM attachments UNION ALL SELECT id FROM comments UNION "
                  "ALL SELECT id FROM occurrences ORDER BY id)"),
            "AV,CV,V@2025-03-01");
}

TEST_F(ContentOpTest, CommentDeletedAtMarksADelete) {
  sql("INSERT INTO comments (id, task_id, body) VALUES ('C', 'T', 'b')");
  // A deleted_at of null is an ordinary upsert. The next op's timestamp string turns it into a
  // delete, with no task_id or body needed.
  ASSERT_TRUE(apply("P", make_op(1, Entity::Comment, "C", R"({"task_id":"T","body":"b","deleted_at":null})")));
  EXPECT_EQ(report.comments_applied, 1u);
  ASSERT_TRUE(apply("P", make_op(2, Entity::Comment, "C", R"({"deleted_at":"2025-03-01T10:00:00.000Z"})")));
  EXPECT_EQ(report.comments_deleted, 1u);
  EXPECT_EQ(count("SELECT count(*) FROM comments"), 0);
}

TEST_F(ContentOpTest, CommentUpsertKeepsTaskAndTimeOfAnExistingComment) {
  ASSERT_TRUE(apply("P", make_op(1, Entity::Comment, "N", R"({"task_id":"T","body":"new","origin":"voice"})")));
  // The op has no created_at, so the insert must fall back to the current time; the one-minute
  // window allows for a slow run.
  EXPECT_EQ(count("SELECT created_at >= datetime('now', '-1 minute') FROM comments WHERE id = 'N'"), 1);
  EXPECT_EQ(value("SELECT author_id || '|' || origin FROM comments WHERE id = 'N'"), "user-2|voice");

  sql("INSERT INTO comments (id, task_id, body, author_id, origin, created_at) VALUES ('C', 'T', 'old', 'a', 'mcp', "
      "'2024-01-01 00:00:00')");
  // Tries to change everything at once. Body and author are replaced, and the non-string origin
  // clears the stored "mcp" to NULL, but the move to U and the new created_at are ignored because
  // the comment already exists.
  Op edit = make_op(2, Entity::Comment, "C", R"({"task_id":"U","body":"edited","origin":7,"created_at":"2025-01-01"})");
  edit.author_id = "user-3";
  ASSERT_TRUE(apply("P", edit));
  EXPECT_EQ(value("SELECT task_id || '|' || body || '|' || author_id || '|' || COALESCE(origin, '-') || '|' || "
                  "created_at FROM comments WHERE id = 'C'"),
            "T|edited|user-3|-|2024-01-01 00:00:00");
  EXPECT_EQ(report.comments_applied, 2u);
}

TEST_F(ContentOpTest, CommentOfAnotherProjectIsLeftAlone) {
  sql("INSERT INTO comments (id, task_id, body) VALUES ('CV', 'V', 'theirs')");
  // Unlike an attachment of another project, this is no error: the op succeeds, changes nothing
  // and is not counted.
  ASSERT_TRUE(apply("P", make_op(1, Entity::Comment, "CV", R"({"task_id":"T","body":"mine"})")));
  EXPECT_EQ(report.comments_applied, 0u);
  EXPECT_EQ(value("SELECT task_id || '|' || body FROM comments WHERE id = 'CV'"), "V|theirs");
}

TEST_F(ContentOpTest, CommentRefusals) {
  EXPECT_EQ(failure("P", make_op(1, Entity::Comment, "C", R"({"body":"b"})")), "a comment op with no task_id");
  EXPECT_EQ(failure("P", make_op(1, Entity::Comment, "C", R"({"task_id":"V","body":"b"})")),
            "comment for a task not in this project: V");
  EXPECT_EQ(failure("P", make_op(1, Entity::Comment, "C", R"({"task_id":"T","body":null})")),
            "a comment op with no body");
}

TEST_F(ContentOpTest, OccurrenceTickReplacesDoneAndOrigin) {
  // Both arguments are pasted in as raw JSON, which lets done be a bare null; string values must
  // therefore bring their own quotes. The doubled braces are fmt's escape for literal ones.
  auto tick = [](std::string_view done, std::string_view origin) {
    return make_op(1, Entity::Occurrence, "T@2025-03-01",
                   fmt::format(R"({{"task_id":"T","slot":"2025-03-01","done_at":{},"origin":{}}})", done, origin));
  };
  ASSERT_TRUE(apply("P", tick(R"("2025-03-01T09:00:00Z")", R"("voice")")));
  // A null done_at unticks the day: it clears the 09:00 stamp, and the origin follows the op. The
  // later-stamp rule applies between two ticks, not to an untick.
  ASSERT_TRUE(apply("P", tick("null", R"("manual")")));
  EXPECT_EQ(value("SELECT slot || '|' || COALESCE(done_at, '-') || '|' || origin FROM occurrences"),
            "2025-03-01|-|manual");
  EXPECT_EQ(report.occurrences_changed, 2u);
  EXPECT_EQ(failure("P", make_op(1, Entity::Occurrence, "V@2025-03-01", R"({"task_id":"V","slot":"2025-03-01"})")),
            "occurrence for a task not in this project: V");
  // A day ticked twice keeps the later stamp, whichever tick comes first.
  ASSERT_TRUE(apply("P", tick(R"("2025-03-01T10:00:00Z")", R"("voice")")));
  // 08:00 is earlier than the stored 10:00, so the whole tick loses and the origin stays "voice"
  // along with the stamp. The 11:00 tick below wins and brings its own origin.
  ASSERT_TRUE(apply("P", tick(R"("2025-03-01T08:00:00Z")", R"("manual")")));
  EXPECT_EQ(value("SELECT done_at || '|' || origin FROM occurrences"), "2025-03-01T10:00:00Z|voice");
  ASSERT_TRUE(apply("P", tick(R"("2025-03-01T11:00:00Z")", R"("manual")")));
  EXPECT_EQ(value("SELECT done_at || '|' || origin FROM occurrences"), "2025-03-01T11:00:00Z|manual");
}

// A row for a task the log deleted or moved out says so, the same whatever
// became of the task here; one whose task has not arrived yet keeps waiting.
TEST_F(ContentOpTest, ARowWhoseTaskLeftTheLogSaysSo) {
  // Position 9 places these rows after the departures at 5 and 6, so they cannot pass as rows the
  // log held while the task was still there.
  const auto comment = [](std::string task) {
    return make_op(9, Entity::Comment, "C", fmt::format(R"({{"task_id":"{}","body":"b"}})", task));
  };
  const auto attachment = [](std::string task) {
    return make_op(9, Entity::Attachment, "A", fmt::format(R"({{"task_id":"{}"}})", task));
  };
  const auto occurrence = [](std::string task) {
    return make_op(9, Entity::Occurrence, task + "@2025-03-01",
                   fmt::format(R"({{"task_id":"{}","slot":"2025-03-01","done_at":"2025-03-01T10:00:00Z"}})", task));
  };
  // T was deleted in P's log; V lives in Q and P's log said it left; W never reached P.
  ASSERT_TRUE(apply("P", task_delete(5, "T")));
  // V is filed under Q, so this delete removes no task, but P's log still gets its departure
  // noted. The comment on V below is refused for that reason.
  ASSERT_TRUE(apply("P", task_delete(6, "V")));
  const std::string left(kTaskLeftLogReason);
  EXPECT_EQ(failure("P", comment("T")), left);
  EXPECT_EQ(failure("P", comment("V")), left);
  EXPECT_EQ(failure("P", comment("W")), "comment for a task not in this project: W");
  EXPECT_EQ(failure("P", attachment("T")), left);
  EXPECT_EQ(failure("P", attachment("W")), "task W is unknown here - ops applied out of order?");
  EXPECT_EQ(failure("P", occurrence("T")), left);
  EXPECT_EQ(failure("P", occurrence("W")), "occurrence for a task not in this project: W");
  // Q's log never said V left: there it applies.
  ASSERT_TRUE(apply("Q", comment("V")));
}

// This device moved V from P to Q and pulls Q's log first: a comment that
// P's log held before the departure follows V, unless Q's log already
// deleted it (its author's delete, made before that device saw the move).
TEST_F(ContentOpTest, ACommentFollowingItsTaskStaysDeletedInTheNewLog) {
  // Registers the op id "move" as this device's own departure, so the task delete carrying that id
  // is taken as its echo. That marks the departure as seen here, which lets P's earlier rows
  // follow V.
  sql("INSERT INTO own_departures (op_id) VALUES ('move')");
  // No comment C exists yet, but the delete has to be remembered for when P's copy arrives. Its
  // position 7 counts in Q's log and is not comparable with P's 2, 3 and 4.
  ASSERT_TRUE(apply("Q", make_op(7, Entity::Comment, "C", "{}", true)));
  ASSERT_TRUE(apply("P", make_op(4, Entity::Task, "V", "{}", true, "move")));
  ASSERT_TRUE(apply("P", make_op(2, Entity::Comment, "C", R"({"task_id":"V","body":"gone"})")));
  ASSERT_TRUE(apply("P", make_op(3, Entity::Comment, "D", R"({"task_id":"V","body":"kept"})")));
  EXPECT_EQ(value("SELECT group_concat(id || ' on ' || task_id) FROM comments"), "D on V");
}

// This device moved V from P to Q before it pulled a file of V that P's log
// holds before the departure: the file stays in P, orphaned as on every
// device that had it when V left, to go back on V once V is filed in P
// again. A file the log holds after the departure is still refused.
TEST_F(ContentOpTest, AFileThatComesAfterItsTaskMovedAwayHereStaysOrphaned) {
  sql("INSERT INTO own_departures (op_id) VALUES ('move')");
  ASSERT_TRUE(apply("P", make_op(4, Entity::Task, "V", "{}", true, "move")));
  // Position 2 lies before the departure at 4, so the file is accepted although V is no longer in
  // P; position 5 below lies after it and is refused.
  ASSERT_TRUE(apply("P", make_op(2, Entity::Attachment, "A", R"({"task_id":"V","filename":"map.png"})")));
  EXPECT_EQ(value("SELECT COALESCE(task_id, 'none') || ' ' || filename || ' ' || orphaned_from FROM attachments WHERE "
                  "id = 'A'"),
            "none map.png v");
  // The attachment's own task_id is now NULL, so this row is what still ties the file to V and P.
  EXPECT_EQ(value("SELECT task_id || ' ' || project_id FROM departed_files WHERE attachment_id = 'A'"), "V P");
  EXPECT_EQ(failure("P", make_op(5, Entity::Attachment, "B", R"({"task_id":"V"})")), std::string(kTaskLeftLogReason));
}

}  // namespace
}  // namespace vantu::store

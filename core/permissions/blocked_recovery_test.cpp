/*
 * Checks recovery in two halves. The fold tests drive fold_shared_history through a fake sync
 * service, either with operations appended to its log or with hand-made pages that break a rule.
 * The store tests open a real database, save pending rows, and run recovery with a recorder in
 * place of the sync engine's apply step, so they can look at each operation as well as at the
 * tables. The last test joins both halves: a local edit is set aside, the shared log is folded,
 * and the resulting states are written back.
 */
#include "core/permissions/blocked_recovery.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/permissions/permissions.h"
#include "core/sync/schema.h"
#include "core/compose/open.h"
#include "testing/fake_sync_service.h"
#include "testing/temp_dir.h"

namespace vantu::permissions {
namespace {

using store::query_row;
using store::query_rows;
using store::read_int64;
using store::read_text;
using sync_types::Entity;
using sync_types::Op;
using sync_types::PullResult;
using sync_types::StoredOp;
using testing::FakeSyncService;
using testing::SyncCall;

// Makes an operation without author or seq: those come from the service when it is appended, or
// from paged() when a page is built by hand. The static counter runs on across tests, so no two
// operations made here share an op id.
StoredOp op_on(Entity entity, std::string entity_id, json::Value fields, bool deleted = false,
               std::string client_ts = "2024-03-05T09:30:00.000Z", std::string project_id = "P") {
  static int next = 0;
  StoredOp op;
  op.op_id = fmt::format("op-{}", ++next);
  op.project_id = std::move(project_id);
  op.entity = entity;
  op.entity_id = std::move(entity_id);
  op.fields = std::move(fields);
  op.deleted = deleted;
  op.client_ts = std::move(client_ts);
  return op;
}

// Gives a stored operation a seq of the test's choosing, so a page can start at 0 or repeat a
// number. The cast assigns only the StoredOp part of `op`; seq and author have to be filled in
// after it.
Op paged(StoredOp stored, std::uint64_t seq) {
  Op op;
  static_cast<StoredOp&>(op) = std::move(stored);
  op.seq = seq;
  op.author_id = "uid-bo";
  return op;
}

json::Value obj(std::string_view text) { return json::parse(text).value(); }

class SharedHistoryFoldTest : public ::testing::Test {
 protected:
  std::expected<std::vector<SharedEntityState>, std::string> fold(std::vector<EntityKey> keys) {
    return fold_shared_history("P", keys, *transport);
  }
  void queue(PullResult page) { service.queue_pull_page(SyncCall::PullOps, "P", std::move(page)); }

  FakeSyncService service;
  // Must stay below `service`: members are initialised in the order they are declared, and this
  // one calls connect() on the service. They are destroyed in reverse, so the transport goes
  // first.
  std::unique_ptr<testing::FakeSyncTransport> transport = service.connect("laptop", "uid-ann");
};

TEST_F(SharedHistoryFoldTest, FoldsEachWantedEntityAcrossPages) {
  // Eight operations in pages of two take four requests. Each asks from the last seq seen, hence
  // 0, 2, 4 and 6 below; the fourth page ends at 8 and announces no more, so there is no fifth
  // request. The updates of t1 and the delete and return of t2 fall on different pages, so states
  // must carry over from one page to the next.
  service.set_page_size(2);
  service.append(op_on(Entity::Task, "t1", obj(R"({"title":"Draft","status":"open"})"), false, "2024-01-01T00:00:00Z"),
                 "uid-bo");
  service.append(op_on(Entity::Comment, "c9", obj(R"({"body":"not wanted"})")), "uid-bo");
  service.append(op_on(Entity::Task, "t1", obj(R"({"title":"Final","details":"d"})"), false, "2024-02-02T00:00:00Z"),
                 "uid-cy");
  service.append(op_on(Entity::Task, "t2", obj(R"({"title":"Old","due_date":"2024-05-01"})")), "uid-bo");
  service.append(op_on(Entity::Task, "t2", obj("{}"), true), "uid-bo");
  service.append(op_on(Entity::Task, "t2", obj(R"({"title":"Again","created_at":"2023-12-31 10:00:00"})")), "uid-cy");
  service.append(op_on(Entity::Comment, "c1", obj(R"({"body":"gone"})")), "uid-bo");
  service.append(op_on(Entity::Comment, "c1", obj("{}"), true), "uid-dee");

  // The keys are in neither log order nor sorted order, and the answer must follow them as given.
  // The occurrence has no operation at all; it passes the completeness check because a state
  // without fields is not examined further.
  auto states = fold({{"task", "t2"}, {"comment", "c1"}, {"task", "t1"}, {"occurrence", "t1@2024-01-01"}});
  ASSERT_TRUE(states) << states.error();
  ASSERT_EQ(states->size(), 4u);
  // Recreated after a delete: only what came after it, with its own creation time.
  EXPECT_EQ((*states)[0], (SharedEntityState{"task", "t2", "uid-cy",
                                             obj(R"({"title":"Again","created_at":"2023-12-31 10:00:00"})")}));
  // A delete clears the fields but still counts as the last operation, so the author is the one
  // who deleted, not the one who wrote the body.
  EXPECT_EQ((*states)[1], (SharedEntityState{"comment", "c1", "uid-dee", std::nullopt}));
  // Later values replace earlier ones in place; the first operation's time is the creation time.
  EXPECT_EQ((*states)[2], (SharedEntityState{"task", "t1", "uid-cy",
                                             obj(R"({"title":"Final","status":"open",)"
                                                 R"("created_at":"2024-01-01T00:00:00Z","details":"d"})")}));
  // Never mentioned: a bare state, taken as deleted.
  EXPECT_EQ((*states)[3], (SharedEntityState{"occurrence", "t1@2024-01-01", "", std::nullopt}));

  std::vector<std::int64_t> since;
  for (const auto& call : service.calls(SyncCall::PullOps)) since.push_back(call.since);
  EXPECT_EQ(since, (std::vector<std::int64_t>{0, 2, 4, 6}));
}

TEST_F(SharedHistoryFoldTest, CreationTimeSetByTheFirstOperationStays) {
  service.append(op_on(Entity::Task, "t1", obj(R"({"created_at":"2020-01-01 00:00:00","title":"A"})")), "uid-bo");
  // This operation's 2030 time must not reach the result: fold_op falls back to client_ts only
  // while the task's fields hold no created_at, and the first operation already brought one.
  service.append(op_on(Entity::Task, "t1", obj(R"({"title":"B"})"), false, "2030-01-01T00:00:00Z"), "uid-bo");
  auto states = fold({{"task", "t1"}});
  ASSERT_TRUE(states) << states.error();
  EXPECT_EQ((*states)[0].fields, obj(R"({"created_at":"2020-01-01 00:00:00","title":"B"})"));
}

TEST_F(SharedHistoryFoldTest, Failures) {
  struct Case {
    std::string name;
    std::vector<PullResult> pages;
    std::string error;
  };
  auto task = [](std::string title, std::uint64_t seq, std::string project = "P") {
    // Setting the title as a value lets a case pass a raw tab, which JSON text would need escaped.
    json::Value fields = json::Value::object();
    fields["title"] = title;
    return paged(op_on(Entity::Task, "t1", fields, false, "2024-01-01T00:00:00Z", project), seq);
  };
  auto page = [](std::vector<Op> ops, bool more) { return PullResult{std::move(ops), more, {}}; };
  // Project and seq are valid here, so the wire check alone can refuse the operation. The fold
  // runs that check before it looks at the seq.
  Op empty_ts = task("A", 1);
  empty_ts.client_ts.clear();
  Op no_title = paged(op_on(Entity::Task, "t1", obj(R"({"status":"done"})")), 1);
  Op project = paged(op_on(Entity::Project, "P", obj(R"({"archived_at":null})")), 1);
  Op comment = paged(op_on(Entity::Comment, "c1", obj(R"({"body":7})")), 1);

  // The paging cases turn on the position reached. An empty page asked from 0 leaves it at 0, and
  // with `more` set that is a stall; with `more` unset it would simply end the log. After seqs 1
  // and 2, the empty page asked from 2 stalls in the same way. A seq of 0, or a second 2, is not
  // past the current position, so the history is unverified.
  const std::vector<Case> cases{
      {"empty page announcing more", {page({}, true)}, std::string(kHistoryStalled)},
      {"no progress on a later page", {page({task("A", 1), task("B", 2)}, true), page({}, true)},
       std::string(kHistoryStalled)},
      {"seq equal to the position asked from", {page({task("A", 0)}, false)}, std::string(kHistoryUnverified)},
      {"seq going back", {page({task("A", 2), task("B", 2)}, false)}, std::string(kHistoryUnverified)},
      {"another project's operation", {page({task("A", 1, "Q")}, false)}, std::string(kHistoryUnverified)},
      {"wire limits", {page({empty_ts}, false)}, "client_ts is empty"},
      {"blank title", {page({task(" \t\u3000", 1)}, false)}, std::string(kRecordIncomplete)},
      {"placeholder title", {page({task("t1", 1)}, false)}, std::string(kRecordIncomplete)},
      {"task without a title", {page({no_title}, false)}, std::string(kRecordIncomplete)},
      {"project without a name", {page({project}, false)}, std::string(kRecordIncomplete)},
      {"comment body not text", {page({comment}, false)}, std::string(kRecordIncomplete)},
  };
  for (const auto& c : cases) {
    FakeSyncService fresh;
    auto t = fresh.connect("laptop", "uid-ann");
    for (const auto& p : c.pages) fresh.queue_pull_page(SyncCall::PullOps, "P", p);
    // All cases ask for the same three entities. Those a case does not mention fold to bare
    // states, which count as complete, so an incomplete record can only be the one the case
    // supplies.
    std::vector<EntityKey> keys{{"task", "t1"}, {"project", "P"}, {"comment", "c1"}};
    auto r = fold_shared_history("P", keys, *t);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST_F(SharedHistoryFoldTest, UnwantedEntitiesAreNotChecked) {
  // Still advance the position, but their content is not judged.
  service.append(op_on(Entity::Task, "t9", obj(R"({"title":"  "})")), "uid-bo");
  service.append(op_on(Entity::Task, "t1", obj(R"({"title":"Fine"})")), "uid-bo");
  auto states = fold({{"task", "t1"}});
  ASSERT_TRUE(states) << states.error();
  // The created_at is op_on's default client_ts, copied in because the operation carried none.
  EXPECT_EQ((*states)[0].fields, obj(R"({"title":"Fine","created_at":"2024-03-05T09:30:00.000Z"})"));
}

TEST_F(SharedHistoryFoldTest, TransportAndAccountFailures) {
  service.fail({SyncCall::PullOps, "P", "could not reach the sync service: timed out"});
  EXPECT_EQ(fold({{"task", "t1"}}).error(), "could not reach the sync service: timed out");

  // The account is looked at only after a page has arrived. Getting kAccountChanged here therefore
  // also shows that the failure set up above was used up by the first fold and the second pull
  // went through.
  transport->set_account_unchanged([] { return false; });
  EXPECT_EQ(fold({{"task", "t1"}}).error(), kAccountChanged);
}

// ---- Recovery into the store ---------------------------------------------------

struct Applied {
  Op op;
  // The flag as read during the apply call; 1 means the outbox triggers were silenced at that
  // moment.
  std::int64_t applying = 0;
};

// Each test gets its own database file with two shared projects, P and Q, both editable by the
// owner "local". Recovery is always run for P; Q serves to show that rows of another project are
// left alone.
class BlockedRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::open(dir.file("vantu.db"));
    ASSERT_TRUE(s) << s.error().message;
    db = std::move(*s);
    remote("INSERT INTO projects (id, name, shared) VALUES ('P', 'Team', 1), ('Q', 'Other', 1)");
    remote("INSERT INTO project_permissions VALUES ('local', 'P', 'editor'), ('local', 'Q', 'editor')");
  }

  void run(std::string_view sql) {
    auto r = db.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }
  // Changes tables as if the change had come from the service: with `applying` raised the triggers
  // queue nothing in the outbox. A failed assertion inside run() returns from run() only, so the
  // flag is still lowered after a statement that fails.
  void remote(std::string_view sql) {
    run("UPDATE sync_flags SET applying = 1");
    run(sql);
    run("UPDATE sync_flags SET applying = 0");
  }
  // Saves a pending row, since recovered_at is left unset. The doubled braces come out as the
  // operation '{}', which has neither a `deleted` mark nor a `created_at` among its fields. It
  // therefore counts as neither a departure nor an arrival, and no task saved this way is filed
  // back to another project.
  void blocked(std::string_view owner, std::string_view op_id, std::string_view project, std::string_view entity,
               std::string_view entity_id) {
    run(fmt::format("INSERT INTO project_blocked_changes (owner_id, op_id, project_id, entity, entity_id, "
                    "operation_json, reason) VALUES ('{}', '{}', '{}', '{}', '{}', '{{}}', 'r')",
                    owner, op_id, project, entity, entity_id));
  }
  std::int64_t count(std::string_view sql) { return query_row(db, sql, read_int64).value(); }
  std::vector<std::string> texts(std::string_view sql) { return query_rows(db, sql, read_text).value(); }

  // Records each operation and whether the triggers were silenced for it;
  // a task delete is carried out so that a rollback has something to undo.
  sync::ApplyRemoteOp recorder() {
    return [this](store::Store& s, std::string_view project_id, const Op& op) -> std::expected<void, std::string> {
      EXPECT_EQ(project_id, "P");
      applied.push_back({op, query_row(s, "SELECT applying FROM sync_flags WHERE id = 1", read_int64).value()});
      if (op.entity == Entity::Task && op.deleted) {
        auto r = store::execute(s, "DELETE FROM tasks WHERE id = ?1 AND project_id = ?2", op.entity_id, project_id);
        if (!r) return std::unexpected(r.error().message);
      }
      // Checked after the delete above has been carried out, so a failure asked for on a task
      // leaves a real change for the rollback to undo.
      if (fail_on && op.entity_id == *fail_on) return std::unexpected("could not apply " + op.entity_id);
      return {};
    };
  }
  std::vector<std::string> applied_ids() const {
    std::vector<std::string> out;
    for (const auto& a : applied) out.push_back(std::string(a.op.entity.name()) + ":" + a.op.entity_id);
    return out;
  }

  testing::TempDir dir;
  store::Store db;
  std::vector<Applied> applied;
  std::optional<std::string> fail_on;
};

TEST_F(BlockedRecoveryTest, RestoresProjectsThenTasksThenTheRest) {
  std::vector<SharedEntityState> states{
      {"occurrence", "t1@2024-01-01", "uid-bo", obj(R"({"task_id":"t1","slot":"2024-01-01"})")},
      {"task", "t1", "uid-bo", obj(R"({"title":"T1","created_at":"2024-01-01 10:00:00"})")},
      {"comment", "c1", "uid-bo", std::nullopt},
      {"project", "P", "uid-cy", obj(R"({"name":"Team","archived_at":null})")},
      {"task", "t2", "uid-bo", obj(R"({"title":"T2"})")},
  };
  // Calls the store half directly, so there is no owner check, no comparison with the pending rows
  // and no transaction around it. The input ranks are 2, 1, 2, 0, 1; the sort is stable, so t1
  // stays before t2 and the occurrence before the comment. Neither task has a local row, so the
  // step that files moved tasks back leaves them alone.
  auto r = store::recover_blocked_change(db, states, "P", "local", recorder());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(applied_ids(), (std::vector<std::string>{"project:P", "task:t1", "task:t2", "occurrence:t1@2024-01-01",
                                                     "comment:c1"}));
  for (const auto& a : applied) {
    EXPECT_EQ(a.applying, 1);
    EXPECT_EQ(a.op.op_id, store::kRecoveryOpId);
    EXPECT_EQ(a.op.project_id, "P");
    EXPECT_EQ(a.op.seq, 0u);
  }
  EXPECT_EQ(applied[0].op.author_id, "uid-cy");
  EXPECT_EQ(applied[0].op.fields, obj(R"({"name":"Team","archived_at":null})"));
  // The operation's time is the state's created_at when that is text. The second task has none and
  // gets the fixed recovery time instead, rather than the current clock.
  EXPECT_EQ(applied[1].op.client_ts, "2024-01-01 10:00:00");
  EXPECT_EQ(applied[2].op.client_ts, store::kRecoveryEpoch);
  EXPECT_TRUE(applied[4].op.deleted);
  EXPECT_EQ(applied[4].op.fields, json::Value::object());
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);
}

TEST_F(BlockedRecoveryTest, TaskStatesBecomeFullSnapshots) {
  std::vector<SharedEntityState> states{
      {"task", "t1", "uid-bo", obj(R"({"title":"T","status":null,"priority":null,"created_at":7})")},
      {"task", "t2", "uid-bo", obj(R"({"title":"U","status":"done","priority":"high","details":"kept"})")},
  };
  ASSERT_TRUE(store::recover_blocked_change(db, states, "P", "local", recorder()));
  ASSERT_EQ(applied.size(), 2u);

  // A missing field is added as null so that the snapshot names every synced field. Status and
  // priority are the exception: they end up as "open" and "normal" whether they were missing or,
  // as here, present but null.
  const auto& first = applied[0].op.fields;
  for (auto key : store::kTaskFields) EXPECT_TRUE(first.contains(key)) << key;
  EXPECT_TRUE(first["details"].is_null());
  EXPECT_EQ(first["status"], "open");
  EXPECT_EQ(first["priority"], "normal");
  EXPECT_EQ(first["created_at"], 7);
  EXPECT_EQ(applied[0].op.client_ts, store::kRecoveryEpoch);  // a creation time that is not text

  const auto& second = applied[1].op.fields;
  EXPECT_EQ(second["status"], "done");
  EXPECT_EQ(second["priority"], "high");
  EXPECT_EQ(second["details"], "kept");
  EXPECT_TRUE(second["due_date"].is_null());
  EXPECT_EQ(second.begin().key(), "title");  // present keys keep their place
}

TEST_F(BlockedRecoveryTest, AttachmentMissingFromHistoryIsKeptAsAnOrphan) {
  remote("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Paint'), ('q1', 'Q', 'Elsewhere')");
  remote("INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES "
         "('a1', 't1', 'a.png', 'image/png', x'01'), ('a2', 'q1', 'b.png', 'image/png', x'02')");
  // Only a1 hangs off a task of P. Its link is cut and the task's title kept as "Paint"; for a2,
  // whose task is in Q, the update matches no row. Neither state reaches the apply step, which
  // would otherwise be handed a delete.
  std::vector<SharedEntityState> states{{"attachment", "a1", "", std::nullopt}, {"attachment", "a2", "", std::nullopt}};
  ASSERT_TRUE(store::recover_blocked_change(db, states, "P", "local", recorder()));
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(texts("SELECT id || '|' || COALESCE(task_id, '-') || '|' || COALESCE(orphaned_from, '-') FROM attachments "
                  "ORDER BY id"),
            (std::vector<std::string>{"a1|-|Paint", "a2|q1|-"}));
  EXPECT_EQ(count("SELECT count(*) FROM attachments WHERE bytes IS NOT NULL"), 2);
}

TEST_F(BlockedRecoveryTest, StatesThatCannotBeRestored) {
  struct Case {
    SharedEntityState state;
    std::string_view error;
  };
  // Folders and task links are refused whether live or deleted. A project is refused when the
  // history deletes it, and also when it is complete but is not the project being recovered, as
  // with Q. All of these are decided before the apply step, so nothing may be recorded.
  const std::vector<Case> cases{
      {{"folder", "f1", "uid-bo", obj(R"({"name":"Work"})")}, store::kManualReview},
      {{"folder", "f1", "", std::nullopt}, store::kManualReview},
      {{"task_link", "l1", "", std::nullopt}, store::kManualReview},
      {{"project", "P", "", std::nullopt}, store::kProjectNotRestored},
      {{"project", "Q", "uid-bo", obj(R"({"name":"Other"})")}, store::kProjectNotRestored},
      {{"widget", "w1", "", std::nullopt}, store::kUnknownSavedEntity},
  };
  for (const auto& c : cases) {
    std::vector<SharedEntityState> states{c.state};
    auto r = store::recover_blocked_change(db, states, "P", "local", recorder());
    ASSERT_FALSE(r) << c.state.entity;
    EXPECT_EQ(r.error(), c.error) << c.state.entity;
  }
  EXPECT_TRUE(applied.empty());
}

TEST_F(BlockedRecoveryTest, RecoveryStampsThePendingRowsAndUnblocksTheProject) {
  remote("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Local edit'), ('t2', 'P', 'Made here')");
  // Of the six saved rows only o1, o3 and o6 are pending for "local" in P: o2 is stamped below as
  // already recovered, o4 belongs to Q and o5 to another owner. Their entities t1, t2 and c1 must
  // equal those of the states. They are compared as sets, so the order of the states does not
  // matter.
  blocked("local", "o1", "P", "task", "t1");
  blocked("local", "o2", "P", "task", "t1");
  blocked("local", "o3", "P", "task", "t2");
  blocked("local", "o4", "Q", "task", "q1");
  blocked("uid-ann", "o5", "P", "task", "t9");
  run("UPDATE project_blocked_changes SET recovered_at = '2020-01-01T00:00:00.000Z' WHERE op_id = 'o2'");
  blocked("local", "o6", "P", "comment", "c1");
  ASSERT_FALSE(can_edit_project(db, "P").value());

  std::vector<SharedEntityState> states{{"comment", "c1", "", std::nullopt},
                                        {"task", "t1", "uid-bo", obj(R"({"title":"Shared"})")},
                                        {"task", "t2", "", std::nullopt}};
  auto n = recover_blocked_changes(db, "P", "local", states, recorder());
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 3u);
  EXPECT_FALSE(db.in_transaction());
  EXPECT_TRUE(can_edit_project(db, "P").value());
  EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = 't2'"), 0);  // made while blocked: gone
  // Deleting t2 queued nothing, because the delete ran with `applying` raised.
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);

  auto stamps = texts("SELECT DISTINCT recovered_at FROM project_blocked_changes WHERE owner_id = 'local' AND "
                      "project_id = 'P' AND op_id <> 'o2'");
  // A single UPDATE stamps all the pending rows, and SQLite keeps 'now' fixed within one
  // statement, so there is one distinct value. It has 24 characters, the shape of
  // 2020-01-01T00:00:00.000Z.
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0].size(), 24u);
  EXPECT_EQ(texts("SELECT recovered_at FROM project_blocked_changes WHERE op_id = 'o2'"),
            std::vector<std::string>{"2020-01-01T00:00:00.000Z"});
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes WHERE op_id IN ('o4', 'o5') AND recovered_at IS NULL"),
            2);
  // The saved edits stay listed.
  EXPECT_EQ(list_blocked_changes(db).value().size(), 5u);
}

TEST_F(BlockedRecoveryTest, NothingIsWrittenWhenRecoveryIsRefused) {
  remote("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Local')");
  blocked("local", "o1", "P", "task", "t1");
  blocked("local", "o2", "P", "folder", "f1");
  std::vector<SharedEntityState> task_only{{"task", "t1", "", std::nullopt}};
  std::vector<SharedEntityState> with_folder{{"task", "t1", "", std::nullopt}, {"folder", "f1", "", std::nullopt}};

  // The first two calls stop before any write: one names an owner the store does not have, the
  // other leaves out the pending folder. The owner is compared first, so the wrong owner is
  // reported even though the states match.
  EXPECT_EQ(recover_blocked_changes(db, "P", "uid-ann", with_folder, recorder()).error(), kAccountChanged);
  EXPECT_EQ(recover_blocked_changes(db, "P", "local", task_only, recorder()).error(), kPendingChanged);
  EXPECT_TRUE(applied.empty());

  // The task is deleted before the folder fails; the rollback brings it back.
  EXPECT_EQ(recover_blocked_changes(db, "P", "local", with_folder, recorder()).error(), store::kManualReview);
  EXPECT_EQ(applied_ids(), std::vector<std::string>{"task:t1"});

  // Now the apply step itself fails, after its delete, and its text must come back unchanged.
  fail_on = "t1";
  applied.clear();
  EXPECT_EQ(recover_blocked_changes(db, "P", "local", with_folder, recorder()).error(), "could not apply t1");

  // The flag was raised inside the transaction, so the rollback lowers it again together with the
  // deleted task and the unstamped rows. Recovery has no cleanup of its own on failure.
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = 't1'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes WHERE recovered_at IS NULL"), 2);
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);
}

TEST_F(BlockedRecoveryTest, SignInBetweenFoldAndRecovery) {
  blocked("local", "o1", "P", "task", "t1");
  std::vector<SharedEntityState> states{{"task", "t1", "", std::nullopt}};
  // The states were folded for "local", but the store now has another owner. Recovery compares the
  // two inside its transaction, so the row saved earlier stays pending.
  ASSERT_TRUE(set_owner_uid(db, "uid-ann"));
  EXPECT_EQ(recover_blocked_changes(db, "P", "local", states, recorder()).error(), kAccountChanged);
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes WHERE recovered_at IS NULL"), 1);
}

// From a refused push to an editable project again, through the fake service.
TEST_F(BlockedRecoveryTest, RefusedWritesAreSetAsideAndRecovered) {
  remote("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Shared title')");
  // The insert above was silent, so this edit accounts for the one outbox row that is then set
  // aside.
  run("UPDATE tasks SET title = 'My edit' WHERE id = 't1'");  // queued by the outbox trigger
  ASSERT_EQ(count("SELECT count(*) FROM outbox WHERE project_id = 'P'"), 1);

  auto keys = block_project_changes(db, "P", true);
  ASSERT_TRUE(keys) << keys.error();
  ASSERT_EQ(*keys, (std::vector<EntityKey>{{"task", "t1"}}));
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 0);

  FakeSyncService service;
  service.append(op_on(Entity::Task, "t1", obj(R"({"title":"Shared title"})")), "uid-bo");
  auto transport = service.connect("laptop", "local");
  auto states = fold_shared_history("P", *keys, *transport);
  ASSERT_TRUE(states) << states.error();

  auto apply_title = [](store::Store& s, std::string_view project_id,
                        const Op& op) -> std::expected<void, std::string> {
    // Reads the title without checking for it, which holds because the fold refuses a live task
    // that has no text title.
    auto r = store::execute(s, "UPDATE tasks SET title = ?1 WHERE id = ?2 AND project_id = ?3",
                            op.fields["title"].get<std::string>(), op.entity_id, project_id);
    if (!r) return std::unexpected(r.error().message);
    return {};
  };
  auto n = recover_blocked_changes(db, "P", "local", *states, apply_title);
  ASSERT_TRUE(n) << n.error();
  // The shared title has replaced "My edit". This was a plain UPDATE like the one that queued a
  // row at the start, yet the outbox stays empty because recovery had `applying` raised.
  EXPECT_EQ(texts("SELECT title FROM tasks WHERE id = 't1'"), std::vector<std::string>{"Shared title"});
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 0);
  // Recovered, but the refusal left the role unconfirmed until the next membership refresh.
  EXPECT_FALSE(can_edit_project(db, "P").value());
  sync::Membership editor;
  editor.project_id = "P";
  editor.role = "editor";
  std::vector<sync::Membership> list{editor};
  ASSERT_TRUE(store_roles(db, list));
  EXPECT_TRUE(can_edit_project(db, "P").value());
  EXPECT_EQ(list_blocked_changes(db).value().at(0).recovered_at.has_value(), true);
}

}  // namespace
}  // namespace vantu::permissions

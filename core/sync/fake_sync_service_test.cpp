#include "testing/fake_sync_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantu::testing {
namespace {

using sync_types::Entity;
using sync_types::Op;
using sync_types::PullResult;
using sync_types::PushResult;
using sync_types::StoredOp;

// Everything but the project and entity follows from the op id: make_op("a") gives entity id "T-a"
// and title "title of a". The timestamp is fixed, so equal arguments give equal operations.
StoredOp make_op(std::string op_id, std::string project_id = "P1", Entity entity = Entity::Task) {
  StoredOp op;
  op.op_id = std::move(op_id);
  op.project_id = std::move(project_id);
  op.entity = entity;
  // Reads op.op_id, not the parameter, which was moved from above.
  op.entity_id = "T-" + op.op_id;
  op.fields["title"] = "title of " + op.op_id;
  op.client_ts = "2024-03-05T09:30:00.000Z";
  return op;
}

std::vector<std::string> op_ids(const std::vector<Op>& ops) {
  std::vector<std::string> ids;
  for (const auto& op : ops) ids.push_back(op.op_id);
  return ids;
}

std::vector<std::uint64_t> seqs(const std::vector<Op>& ops) {
  std::vector<std::uint64_t> out;
  for (const auto& op : ops) out.push_back(op.seq);
  return out;
}

// With no project the failure matches calls for any project. By default it is used up after one
// matching call.
ScriptedFailure failure(SyncCall kind, std::optional<std::string> project_id, std::string error, int status = 0,
                        int times = 1) {
  ScriptedFailure f;
  f.kind = kind;
  f.project_id = std::move(project_id);
  f.error = std::move(error);
  f.status = status;
  f.times = times;
  return f;
}

// The error text of a result, or "<ok>" when it succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  // error() may only be read when there is no value. Claims and uploads fail with a struct, not a
  // string, so their tests compare error() directly.
  return result ? "<ok>" : result.error();
}

class FakeSyncServiceTest : public ::testing::Test {
 protected:
  // Must stay declared before the transports: their initialisers call connect() on it, and members
  // are destroyed in reverse order, so the transports go first.
  FakeSyncService service;
  std::unique_ptr<FakeSyncTransport> laptop = service.connect("laptop", "uid-ann");
  std::unique_ptr<FakeSyncTransport> desktop = service.connect("desktop", "uid-bob");
};

TEST_F(FakeSyncServiceTest, PushStoresInOrderAndKnowsDuplicates) {
  StoredOp first[] = {make_op("a"), make_op("b")};
  auto answer = laptop->push_ops("P1", first);
  ASSERT_TRUE(answer) << answer.error();
  // The result lists the ids newly stored, then the ids already known, then the head of the log.
  EXPECT_EQ(*answer, (PushResult{{"a", "b"}, {}, 2}));

  // A retry of "b" (say after a time-out) is recognised by its op id.
  StoredOp second[] = {make_op("b"), make_op("c")};
  answer = desktop->push_ops("P1", second);
  ASSERT_TRUE(answer) << answer.error();
  // The repeated "b" moves to the second list and takes no sequence number, so the head goes from
  // 2 to 3 although two operations were sent.
  EXPECT_EQ(*answer, (PushResult{{"c"}, {"b"}, 3}));

  auto log = service.log("P1");
  EXPECT_EQ(op_ids(log), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(seqs(log), (std::vector<std::uint64_t>{1, 2, 3}));
  // The author is the account the transport was connected with; make_op sets none.
  EXPECT_EQ(log[0].author_id, "uid-ann");
  EXPECT_EQ(log[2].author_id, "uid-bob");
  // The cast compares only the part that was pushed, leaving out the sequence number and author
  // that the log adds.
  EXPECT_EQ(static_cast<const StoredOp&>(log[0]), first[0]);

  // Logs are per project: the same op id is new in another project.
  StoredOp other[] = {make_op("a", "P2")};
  answer = laptop->push_ops("P2", other);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (PushResult{{"a"}, {}, 1}));
  EXPECT_EQ(service.head("P1"), 3u);
  EXPECT_EQ(service.head("P2"), 1u);
  EXPECT_EQ(service.head("P3"), 0u);
}

TEST_F(FakeSyncServiceTest, PullsPageThroughTheLogAfterAPosition) {
  service.set_page_size(2);
  service.set_capabilities({"occurrences"});
  for (const char* id : {"a", "b", "c", "d", "e"}) service.append(make_op(id), "uid-carol");

  // The position is exclusive: 0 yields sequences 1 and 2, then 2 yields 3 and 4, then 4 yields 5
  // alone with no more to come.
  std::int64_t cursor = 0;
  std::vector<std::vector<std::string>> pages;
  std::vector<bool> more;
  for (;;) {
    auto page = desktop->pull_ops("P1", cursor);
    // A failed assertion returns from the test, which also ends this endless loop.
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->capabilities, (std::vector<std::string>{"occurrences"}));
    pages.push_back(op_ids(page->ops));
    more.push_back(page->more);
    if (!page->more) break;
    // Reached only when more is set, so back() is not called on the final page. The log counts
    // unsigned while pulls take a signed position, hence the cast.
    cursor = static_cast<std::int64_t>(page->ops.back().seq);
  }
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d"}, {"e"}}));
  EXPECT_EQ(more, (std::vector<bool>{true, true, false}));

  // Exactly one page's worth left: no "more".
  auto last = desktop->pull_ops("P1", 3);
  ASSERT_TRUE(last);
  EXPECT_EQ(op_ids(last->ops), (std::vector<std::string>{"d", "e"}));
  EXPECT_FALSE(last->more);

  // A position at the head, like a project never heard of, is an empty success and not an error.
  auto past_head = desktop->pull_ops("P1", 5);
  ASSERT_TRUE(past_head);
  EXPECT_TRUE(past_head->ops.empty());
  EXPECT_FALSE(past_head->more);
  auto unknown = desktop->pull_ops("nowhere", 0);
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->ops.empty());
}

TEST_F(FakeSyncServiceTest, PullEntityKeepsOneKindOfRow) {
  service.append(make_op("t1"), "u");
  service.append(make_op("o1", "P1", Entity::Occurrence), "u");
  service.append(make_op("c1", "P1", Entity::Comment), "u");
  service.append(make_op("o2", "P1", Entity::Occurrence), "u");
  auto page = laptop->pull_entity("P1", 0, Entity::Occurrence);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(op_ids(page->ops), (std::vector<std::string>{"o1", "o2"}));
  // Filtering keeps the log's own numbering, so gaps appear: the occurrences stand second and
  // fourth among the four rows.
  EXPECT_EQ(seqs(page->ops), (std::vector<std::uint64_t>{2, 4}));
  page = laptop->pull_entity("P1", 2, Entity::Occurrence);
  ASSERT_TRUE(page);
  EXPECT_EQ(op_ids(page->ops), (std::vector<std::string>{"o2"}));
}

TEST_F(FakeSyncServiceTest, TwoDevicesShareOneService) {
  StoredOp ops[] = {make_op("from-laptop")};
  ASSERT_TRUE(laptop->push_ops("P1", ops));
  auto page = desktop->pull_ops("P1", 0);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->ops.size(), 1u);
  EXPECT_EQ(page->ops[0].op_id, "from-laptop");
  EXPECT_EQ(page->ops[0].author_id, "uid-ann");

  // Calls of both devices land in one record, in the order they were made.
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].device, "laptop");
  EXPECT_EQ(calls[0].kind, SyncCall::PushOps);
  EXPECT_EQ(calls[0].ops.size(), 1u);
  EXPECT_EQ(calls[1].device, "desktop");
  EXPECT_EQ(calls[1].kind, SyncCall::PullOps);
  EXPECT_EQ(calls[1].since, 0);
}

// Once a project has roles, it answers as the service does for members; a
// project without any stays open to every account.
TEST_F(FakeSyncServiceTest, RolesRefuseViewersWritesAndNonMembersCalls) {
  StoredOp ops[] = {make_op("a")};
  // The claim makes uid-ann the owner, which gives P1 its first role and so closes it to
  // non-members. P2 has none and still takes dan's push below.
  ASSERT_TRUE(laptop->claim_project("P1"));
  auto ben = service.connect("phone", "uid-ben");
  auto dan = service.connect("other", "uid-dan");
  EXPECT_TRUE(dan->push_ops("P2", ops));

  service.set_role("P1", "uid-ben", "viewer");
  EXPECT_EQ(error_of(ben->push_ops("P1", ops)), "project_write_refused: viewers cannot change this project");
  EXPECT_TRUE(ben->pull_ops("P1", 0));
  EXPECT_EQ(error_of(dan->push_ops("P1", ops)), "project_write_refused: not a member of this project");
  // A refused pull has no "project_write_refused: " prefix; only the pushes above carry it.
  EXPECT_EQ(error_of(dan->pull_entity("P1", 0, Entity::Occurrence)), "not a member of this project");
  EXPECT_TRUE(laptop->push_ops("P1", ops));  // the claimer owns it
  EXPECT_EQ(service.log("P1").size(), 1u);

  auto listed = service.memberships("uid-ann");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].project_id, "P1");
  EXPECT_EQ(listed[0].role, "owner");
  // Counts the members besides the account asked about: here ben alone. Pushing to the open P2
  // gave dan no membership either.
  EXPECT_EQ(listed[0].others, 1);
  EXPECT_TRUE(service.memberships("uid-dan").empty());

  // Passing no role removes the member. Ann's role remains, so P1 stays closed and ben now loses
  // reading too.
  service.set_role("P1", "uid-ben", std::nullopt);
  EXPECT_EQ(error_of(ben->pull_ops("P1", 0)), "not a member of this project");
  EXPECT_EQ(service.memberships("uid-ann")[0].others, 0);
}

TEST_F(FakeSyncServiceTest, ScriptedFailuresMatchKindProjectAndCount) {
  service.fail(failure(SyncCall::PushOps, "P1", "project_write_refused: read only"));
  service.fail(failure(SyncCall::PullOps, std::nullopt, "pull failed: timed out", 0, 2));

  // These operations name P1, yet are pushed to P2 first; P1's log is still empty further down, so
  // the argument of the push picks the log.
  StoredOp ops[] = {make_op("a")};
  // Another project and another kind are not affected.
  EXPECT_TRUE(laptop->push_ops("P2", ops));
  EXPECT_TRUE(laptop->pull_entity("P1", 0, Entity::Occurrence));

  auto refused = laptop->push_ops("P1", ops);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "project_write_refused: read only");
  EXPECT_TRUE(service.log("P1").empty());  // a failed push stores nothing
  EXPECT_TRUE(laptop->push_ops("P1", ops));  // used up

  // The count of two is shared by devices and projects: laptop's pull of P1 and desktop's of P9
  // use it up, and the third pull succeeds.
  EXPECT_EQ(error_of(laptop->pull_ops("P1", 0)), "pull failed: timed out");
  EXPECT_EQ(error_of(desktop->pull_ops("P9", 0)), "pull failed: timed out");
  EXPECT_TRUE(laptop->pull_ops("P1", 0));

  // kAlways is not used up, so repeated claims keep failing. A claim's error carries the status
  // beside the text.
  service.fail(failure(SyncCall::ClaimProject, "P3", "sync service returned 500", 500, ScriptedFailure::kAlways));
  for (int i = 0; i < 3; ++i) {
    auto claimed = laptop->claim_project("P3");
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error(), (sync::ClaimFailure{"sync service returned 500", 500}));
  }
  service.fail(failure(SyncCall::PublishPlacement, "P1", "no"));
  service.fail(failure(SyncCall::PublishAiExclusion, "P1", "nope"));
  EXPECT_EQ(error_of(laptop->publish_placement("P1", "Work")), "no");
  EXPECT_EQ(error_of(laptop->publish_ai_exclusion("P1", true)), "nope");
  EXPECT_EQ(service.placement("P1"), std::nullopt);
}

TEST_F(FakeSyncServiceTest, UploadFailuresAreFinalForTheRefusingStatuses) {
  struct Case {
    int status;
    std::string message;
    bool is_final;
  };
  // Status 0 stands for a service that was not reached and gets its own wording. Of the answered
  // statuses, 401 and 500 are not final, so a refusal alone does not make a failure final.
  const Case cases[] = {
      {0, "could not reach the sync service: connection refused", false},
      {403, "the service refused the attachment (403): connection refused", true},
      {404, "the service refused the attachment (404): connection refused", true},
      {413, "the service refused the attachment (413): connection refused", true},
      {415, "the service refused the attachment (415): connection refused", true},
      {426, "the service refused the attachment (426): connection refused", true},
      {401, "the service refused the attachment (401): connection refused", false},
      {500, "the service refused the attachment (500): connection refused", false},
  };
  const std::uint8_t bytes[] = {1, 2, 3};
  for (const auto& c : cases) {
    // Each round scripts one failure and uses it up, so none is left over for the upload after the
    // loop.
    service.fail(failure(SyncCall::UploadAttachment, "P1", "connection refused", c.status));
    auto upload = laptop->upload_attachment("P1", "A1", "image/png", bytes);
    ASSERT_FALSE(upload) << c.status;
    EXPECT_EQ(upload.error(), (sync::UploadFailure{c.message, c.is_final}));
  }
  EXPECT_FALSE(service.attachment("P1", "A1"));

  ASSERT_TRUE(laptop->upload_attachment("P1", "A1", "image/png", bytes));
  auto stored = service.attachment("P1", "A1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->content_type, "image/png");
  EXPECT_EQ(stored->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  // Copies the latest record, so the checks below do not depend on the returned list.
  auto recorded = service.calls(SyncCall::UploadAttachment).back();
  EXPECT_EQ(recorded.attachment_id, "A1");
  EXPECT_EQ(recorded.content_type, "image/png");
  EXPECT_EQ(recorded.bytes.size(), 3u);
}

TEST_F(FakeSyncServiceTest, ClaimsAndPublications) {
  // The service does not know a project before its claim.
  EXPECT_EQ(laptop->publish_placement("P1", "Work"), false);
  // A result equals false only if the call succeeded with that value; an error would compare
  // unequal.
  EXPECT_EQ(laptop->publish_ai_exclusion("P1", false), false);
  EXPECT_FALSE(service.knows("P1"));

  EXPECT_EQ(laptop->claim_project("P1"), true);
  EXPECT_EQ(service.claimed_by("P1"), "uid-ann");
  // A second account's claim also answers true, but the first claimer is kept.
  EXPECT_EQ(desktop->claim_project("P1"), true);
  EXPECT_EQ(service.claimed_by("P1"), "uid-ann");

  EXPECT_EQ(laptop->publish_placement("P1", "Work"), true);
  EXPECT_EQ(service.placement("P1"), std::optional<std::string>("Work"));
  EXPECT_EQ(laptop->publish_placement("P1", std::nullopt), true);
  // Two optionals are nested: the outer one says whether anything was published, the inner one
  // holds the folder. Publishing no folder therefore differs from not publishing.
  ASSERT_TRUE(service.placement("P1"));
  EXPECT_EQ(*service.placement("P1"), std::nullopt);
  // Still unset, because the publication made before the claim was not stored.
  EXPECT_EQ(service.ai_exclusion("P1"), std::nullopt);
  EXPECT_EQ(laptop->publish_ai_exclusion("P1", true), true);
  EXPECT_EQ(service.ai_exclusion("P1"), true);

  service.set_claim_unknown("gone");
  EXPECT_EQ(laptop->claim_project("gone"), false);
  EXPECT_FALSE(service.knows("gone"));

  // Makes the project known without a claimer, which is enough for publications to be accepted.
  service.add_project("theirs");
  EXPECT_EQ(laptop->publish_ai_exclusion("theirs", false), true);
  EXPECT_EQ(service.claimed_by("theirs"), std::nullopt);

  auto placements = service.calls(SyncCall::PublishPlacement);
  // Three, because the publication answered with false before the claim is recorded too.
  ASSERT_EQ(placements.size(), 3u);
  EXPECT_EQ(placements[0].folder, "Work");
  EXPECT_EQ(placements[2].folder, std::nullopt);
  auto exclusions = service.calls(SyncCall::PublishAiExclusion);
  ASSERT_EQ(exclusions.size(), 3u);
  EXPECT_TRUE(exclusions[1].excluded);
}

TEST_F(FakeSyncServiceTest, ScriptedAnswersReplaceTheLogsOwn) {
  service.append(make_op("a"), "u");
  // No operations but more set: a page that gives a caller no sequence number to move on to.
  PullResult stuck{{}, true, {}};
  service.queue_pull_page(SyncCall::PullOps, "P1", stuck);
  auto page = laptop->pull_ops("P1", 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, stuck);
  page = laptop->pull_ops("P1", 0);  // the queue is used up; the log answers again
  ASSERT_TRUE(page);
  EXPECT_EQ(op_ids(page->ops), (std::vector<std::string>{"a"}));

  // A scripted push answer still stores the operations.
  service.queue_push_answer("P1", PushResult{{"unknown"}, {}, 9});
  StoredOp ops[] = {make_op("b")};
  auto answer = laptop->push_ops("P1", ops);
  ASSERT_TRUE(answer);
  // The scripted ids and head come back as given, unrelated to the log, which holds "b" at
  // sequence 2.
  EXPECT_EQ(*answer, (PushResult{{"unknown"}, {}, 9}));
  EXPECT_EQ(op_ids(service.log("P1")), (std::vector<std::string>{"a", "b"}));
}

TEST_F(FakeSyncServiceTest, AccountPredicateAndCallRecord) {
  EXPECT_TRUE(laptop->account_unchanged());
  bool signed_in = true;
  // Captures signed_in by reference, so changing the variable changes the next answer. The
  // predicate must not be called after this test body ends.
  laptop->set_account_unchanged([&] { return signed_in; });
  EXPECT_TRUE(laptop->account_unchanged());
  signed_in = false;
  EXPECT_FALSE(laptop->account_unchanged());
  // The predicate belongs to one transport; desktop has none and keeps answering true.
  EXPECT_TRUE(desktop->account_unchanged());

  auto checks = service.calls(SyncCall::AccountUnchanged);
  // Three checks by laptop and one by desktop, recorded with or without a predicate.
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[3].device, "desktop");
  service.clear_calls();
  EXPECT_TRUE(service.calls().empty());

  ASSERT_TRUE(laptop->pull_entity("P1", 12, Entity::Occurrence));
  auto pulls = service.calls();
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0].kind, SyncCall::PullEntity);
  EXPECT_EQ(pulls[0].project_id, "P1");
  EXPECT_EQ(pulls[0].since, 12);
  EXPECT_EQ(pulls[0].entity, Entity(Entity::Occurrence));
}

}  // namespace
}  // namespace vantu::testing

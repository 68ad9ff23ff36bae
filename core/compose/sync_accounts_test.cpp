// Accounts taking turns on one device: what one account made or queued there
// is sent, claimed and shown only by that account's passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/compose/sync_round_test_fixture.h"
#include "core/store/attachments.h"
#include "core/store/projects.h"
#include "core/sync/outbox.h"
#include "core/sync/sharing.h"
#include "testing/fake_sync_service.h"
#include "testing/temp_dir.h"

namespace vantu::sync {
namespace {

using testing::SyncCall;

class SyncAccountsTest : public ::testing::Test {
 protected:
  static SyncReport settle(Device& device) { return quiet_pass(device); }

  static void switch_to(Device& device, std::optional<std::string> account) {
    device.sign_in(std::nullopt);
    if (account) device.sign_in(std::move(account));
  }

  std::size_t calls_for(SyncCall kind, std::string_view project_id) {
    std::size_t n = 0;
    for (const auto& call : service.calls(kind)) n += call.project_id == project_id ? 1 : 0;
    return n;
  }

  // Ann's project P on the desk and her laptop, Ben an editor of it.
  void share_plans() {
    desk.add_project("P", "Plans");
    desk.add_task("t1", "P", "Water the plants");
    settle(desk);
    service.set_role("P", "uid-ann", "owner");
    service.set_role("P", "uid-ben", "editor");
    settle(laptop);
    settle(tablet);
    ASSERT_EQ(laptop.value("SELECT title FROM tasks WHERE id = 't1'"), "Water the plants");
  }

  testing::TempDir dir;
  testing::FakeSyncService service;
  Device desk{service, dir.file("desk.db"), "desk", "uid-ann"};
  Device laptop{service, dir.file("laptop.db"), "laptop", "uid-ann"};
  Device tablet{service, dir.file("tablet.db"), "tablet", "uid-ben"};
};

// A project Ann made (shared by her or not) waits through Ben's passes on the
// same desk and becomes hers at her next; one made while nobody was signed in
// goes with the next account's pass.
TEST_F(SyncAccountsTest, AProjectGoesOnlyWithThePassOfTheAccountThatMadeIt) {
  for (const bool shared_by_her : {false, true}) {
    SCOPED_TRACE(shared_by_her ? "shared by her" : "never shared");
    const std::string y = shared_by_her ? "Y2" : "Y1";
    switch_to(desk, "uid-ann");
    desk.add_project(y, "Yard " + y);
    desk.add_task("task-" + y, y, "Rake the leaves");
    desk.sql("INSERT INTO folders (id, name) VALUES (?1, ?1)", "folder-" + y);
    desk.sql("UPDATE projects SET folder_id = ?1 WHERE id = ?2", "folder-" + y, y);
    if (shared_by_her) {
      ASSERT_TRUE(store::share_project(desk.store, y));
    }

    switch_to(desk, "uid-ben");
    SyncReport ben = settle(desk);
    EXPECT_TRUE(ben.claimed.empty());
    EXPECT_EQ(calls_for(SyncCall::ClaimProject, y), 0u);
    EXPECT_EQ(calls_for(SyncCall::PushOps, y), 0u);
    EXPECT_EQ(calls_for(SyncCall::PublishPlacement, y), 0u);
    EXPECT_EQ(calls_for(SyncCall::PublishAiExclusion, y), 0u);
    EXPECT_FALSE(service.knows(y));
    EXPECT_EQ(store::outbox_has_ops(desk.store, "uid-ben"), false);
    EXPECT_EQ(store::outbox_has_ops(desk.store, "uid-ann"), shared_by_her);

    switch_to(desk, "uid-ann");
    EXPECT_EQ(settle(desk).claimed, std::vector<std::string>{y});
    EXPECT_EQ(service.claimed_by(y), "uid-ann");
    settle(desk);
    expect_settled(desk);
    settle(laptop);
    EXPECT_EQ(laptop.value("SELECT title FROM tasks WHERE id = 'task-" + y + "'"), "Rake the leaves");
  }

  switch_to(desk, std::nullopt);
  desk.add_project("Z", "Zoo");
  switch_to(desk, "uid-ben");
  EXPECT_EQ(settle(desk).claimed, std::vector<std::string>{"Z"});
  EXPECT_EQ(service.claimed_by("Z"), "uid-ben");
}

// Ann's file waits through the pass of Ben, an editor of the project too:
// neither sent as his nor held; her next pass sends it.
TEST_F(SyncAccountsTest, AFileWaitsForTheAccountThatQueuedIt) {
  share_plans();
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  auto id = store::add_attachment(desk.store, "t1", "plan.png", "image/png", bytes);
  ASSERT_TRUE(id) << id.error();

  switch_to(desk, "uid-ben");
  service.clear_calls();
  settle(desk);
  settle(desk);
  EXPECT_TRUE(service.calls(SyncCall::UploadAttachment).empty());
  EXPECT_EQ(desk.count("SELECT COUNT(*) FROM attachment_uploads WHERE held = 0 AND attempts = 0 AND "
                       "last_error IS NULL AND owner_id = 'uid-ann'"),
            1);
  EXPECT_TRUE(store::list_pending_uploads(desk.store).value().empty());
  // Held, it is listed for her alone.
  ASSERT_TRUE(store::hold_attachment_upload(desk.store, *id, "the service refused it"));
  EXPECT_TRUE(store::list_pending_uploads(desk.store, "uid-ben").value().empty());
  EXPECT_EQ(store::list_pending_uploads(desk.store, "uid-ann").value().size(), 1u);
  ASSERT_TRUE(store::retry_attachment_upload(desk.store, *id));

  switch_to(desk, "uid-ann");
  settle(desk);
  EXPECT_EQ(service.calls(SyncCall::UploadAttachment).size(), 1u);
  expect_settled(desk);
  EXPECT_EQ(desk.count("SELECT COUNT(*) FROM attachment_uploads"), 0);
  settle(tablet);
  EXPECT_EQ(tablet.count("SELECT COUNT(*) FROM attachments WHERE task_id = 't1'"), 1);
}

// A change Ann queued that can never be sent as it stands is listed for her,
// not for Ben, who shares the desk.
TEST_F(SyncAccountsTest, AnUnsendableChangeIsListedForTheAccountThatQueuedIt) {
  share_plans();
  desk.sql("UPDATE tasks SET details = ?1 WHERE id = 't1'", std::string(70000, 'x'));
  switch_to(desk, "uid-ben");
  settle(desk);
  EXPECT_TRUE(store::list_unsendable_ops(desk.store, "uid-ben").value().empty());
  const auto hers = store::list_unsendable_ops(desk.store, "uid-ann").value();
  ASSERT_EQ(hers.size(), 1u);
  EXPECT_EQ(hers.front().entity_id, "t1");
  EXPECT_TRUE(hers.front().too_large);
}

// Ann's creation of t2 and her retitling of t1, still queued when Ben
// retitles both on the same desk and sends that first, go later without
// undoing it: the creation carries Ben's title, the retitling nothing. His
// newer titles stand on every device, and his echo does not show hers.
TEST_F(SyncAccountsTest, AnOlderQueuedRowNeverLandsOverANewerSentEdit) {
  share_plans();
  desk.add_task("t2", "P", "Buy seeds");
  desk.sql("UPDATE tasks SET details = 'tomatoes' WHERE id = 't2'");
  desk.sql("UPDATE tasks SET title = 'Water the roses' WHERE id = 't1'");
  switch_to(desk, "uid-ben");
  settle(desk);
  desk.sql("UPDATE tasks SET title = 'Buy bulbs' WHERE id = 't2'");
  desk.sql("UPDATE tasks SET title = 'Water the ferns' WHERE id = 't1'");
  EXPECT_EQ(settle(desk).pushed, 2u);
  settle(desk);
  EXPECT_EQ(desk.value("SELECT title FROM tasks WHERE id = 't2'"), "Buy bulbs");
  EXPECT_EQ(desk.value("SELECT title FROM tasks WHERE id = 't1'"), "Water the ferns");

  switch_to(desk, "uid-ann");
  settle(desk);
  settle(desk);
  expect_settled(desk);
  for (Device* device : {&desk, &laptop, &tablet}) {
    SCOPED_TRACE(device->name);
    settle(*device);
    settle(*device);
    EXPECT_EQ(device->value("SELECT title FROM tasks WHERE id = 't2'"), "Buy bulbs");
    EXPECT_EQ(device->value("SELECT details FROM tasks WHERE id = 't2'"), "tomatoes");
    EXPECT_EQ(device->value("SELECT title FROM tasks WHERE id = 't1'"), "Water the ferns");
  }
}

// The pass that reads that others keep Ann's deleted project tells her once,
// as a note that only her account sees and that stays until she dismisses it.
TEST_F(SyncAccountsTest, ADeleteThatStaysHereIsNotedForItsOwnerUntilDismissed) {
  share_plans();
  ASSERT_EQ(desk.count("SELECT others FROM projects WHERE id = 'P'"), 0);
  ASSERT_TRUE(store::delete_project(desk.store, "P"));
  EXPECT_TRUE(store::list_local_delete_notes(desk.store, "uid-ann").value().empty());

  settle(desk);
  settle(desk);
  auto notes = store::list_local_delete_notes(desk.store, "uid-ann").value();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].project_id, "P");
  EXPECT_EQ(notes[0].name, "Plans");
  EXPECT_TRUE(store::list_local_delete_notes(desk.store, "uid-ben").value().empty());
  EXPECT_EQ(store::dismiss_local_delete_note(desk.store, "uid-ben", "P"), 0);

  EXPECT_EQ(store::dismiss_local_delete_note(desk.store, "uid-ann", "P"), 1);
  settle(desk);
  EXPECT_TRUE(store::list_local_delete_notes(desk.store, "uid-ann").value().empty());
}

}  // namespace
}  // namespace vantu::sync

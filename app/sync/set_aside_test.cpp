/*
 * Runs the blocked-changes export against a store and a folder on disk, with a lambda in place of
 * the save dialog. The fixture signs in and binds the store to the same uid, so a test starts with
 * session and owner in agreement and then disturbs one thing. Results are judged by exact file
 * text and by counting folder entries, which reveals a temporary left behind.
 */
#include "app/sync/set_aside.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "app/integrations/test_exports.h"
#include "app/sync/test_desk.h"
#include "core/base/paths.h"
#include "core/permissions/permissions.h"

namespace vantu::sync_loop {
namespace set_aside_test {

using test_support::Desk;

struct BlockedExport : test_support::SignedInService {
  std::unique_ptr<Desk> desk;
  void SetUp() override {
    SignedInService::SetUp();
    // The desk needs the service's address, so it is built after the base SetUp and, in TearDown,
    // released before the base part.
    desk = std::make_unique<Desk>(http.base_url());
    ASSERT_TRUE(desk->state().store.with([](store::Store& s) { return permissions::set_owner_uid(s, "uid-ann"); }));
  }
  void TearDown() override {
    desk.reset();
    SignedInService::TearDown();
  }
  std::filesystem::path folder() { return desk->app->dir.path(); }
  // `while_open` runs inside the chooser, after the export has noted the starting uid and before
  // it locks the store, so it plays the part of an event during the dialog.
  std::expected<std::optional<std::string>, std::string> save_to(std::filesystem::path path,
                                                                 std::function<void()> while_open = {}) {
    return export_blocked_project_changes(desk->handle(), process_auth(), [&](const lib::AppHandle&) {
      if (while_open) while_open();
      return std::optional<std::filesystem::path>(path);
    });
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts direct entries of the folder, whatever the desk keeps there included, so tests compare
  // it with an earlier count instead of a fixed number.
  std::size_t files() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder()), {}));
  }
};

TEST_F(BlockedExport, WritesThePrettyDocumentInPlace) {
  // No projects row is added for "gone", which is why the expected text has the id as
  // project_name.
  desk->sql(
      "INSERT INTO project_blocked_changes(owner_id, op_id, project_id, entity, entity_id, operation_json, reason, "
      "created_at) VALUES ('uid-ann', 'op1', 'gone', 'task', 't1', '{}', 'read only', '2024-05-01T09:30:00.000Z')");
  // The upper-case extension must pass the "json" check and keep its spelling in the returned
  // path.
  auto path = folder() / "unsent.JSON";
  auto before = files();
  auto written = save_to(path);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, path.string());
  // Comparing the whole text pins the key order, the nulls for unset columns and the absence of a
  // final line break.
  EXPECT_EQ(
      read(path),
      "{\n  \"format\": \"vantu-unsent-project-changes-v1\",\n  \"changes\": [\n    {\n      \"op_id\": \"op1\",\n"
      "      \"project_id\": \"gone\",\n      \"project_name\": \"gone\",\n      \"entity\": \"task\",\n"
      "      \"entity_id\": \"t1\",\n      \"operation_json\": \"{}\",\n      \"snapshot_json\": null,\n"
      "      \"reason\": \"read only\",\n      \"created_at\": \"2024-05-01T09:30:00.000Z\",\n"
      "      \"recovered_at\": null\n    }\n  ]\n}");
  EXPECT_EQ(files(), before + 1);  // no temporary file left beside it
}

TEST_F(BlockedExport, RefusesWhatItMustNotWrite) {
  EXPECT_EQ(save_to(folder() / "unsent.txt").error(), "Destination must be a .json file");
  // Cancelling is a success holding no path, unlike the chooser's own failure below, whose text
  // must come through unchanged.
  auto cancelled = export_blocked_project_changes(
      desk->handle(), process_auth(), [](const lib::AppHandle&) { return std::optional<std::filesystem::path>(); });
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, std::nullopt);
  auto broken = export_blocked_project_changes(desk->handle(), process_auth(), [](const lib::AppHandle&) {
    return SaveChoice(std::unexpected(std::string("the job failed: no display")));
  });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "the job failed: no display");

  auto path = folder() / "vantu-unsent-changes.json";
  // The uid noted at the start is gone once the chooser returns, so the session comparison under
  // the lock refuses.
  auto signed_out = save_to(path, [] { sync_loop::test_support::sign_out(); });
  EXPECT_EQ(signed_out.error(), std::string(kExportAccountChanged));
  EXPECT_FALSE(std::filesystem::exists(path));

  // Signed out, the store's owner must be nobody's too.
  auto still_bound = save_to(path);
  // Here the session is signed out before and after the dialog, so that comparison passes; the
  // owner check refuses, since "uid-ann" is not "local".
  EXPECT_EQ(still_bound.error(), std::string(kExportAccountChanged));
  ASSERT_TRUE(desk->state().store.with([](store::Store& s) { return permissions::set_owner_uid(s, std::nullopt); }));
  auto local = save_to(path);
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(read(path), "{\n  \"format\": \"vantu-unsent-project-changes-v1\",\n  \"changes\": []\n}");
}

// A write that fails at its flush to the disk (a full quota, a network
// home) is a failed export: the earlier export stays whole, and nothing is
// left beside it.
TEST_F(BlockedExport, AnExportThatCannotReachTheDiskKeepsTheEarlierOne) {
  auto path = folder() / "unsent.json";
  ASSERT_TRUE(save_to(path));
  const std::string earlier = read(path);
  const auto before = files();
  // The first export held no changes. This row makes the second document differ, so an overwritten
  // file could not pass for the earlier one.
  desk->sql(
      "INSERT INTO project_blocked_changes(owner_id, op_id, project_id, entity, entity_id, operation_json, reason, "
      "created_at) VALUES ('uid-ann', 'op1', 'gone', 'task', 't1', '{}', 'read only', '2024-05-01T09:30:00.000Z')");
  // Stands in for fsync and fails with ENOSPC, whose system message is the ending the error must
  // have.
  paths::set_fsync_for_testing([](int) {
    errno = ENOSPC;
    return -1;
  });
  auto failed = save_to(path);
  // Reset before the assertions: a failing ASSERT returns from the test at once and would leave
  // the failing hook in place for later tests.
  paths::set_fsync_for_testing(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().ends_with(": No space left on device")) << failed.error();
  EXPECT_EQ(read(path), earlier);
  EXPECT_EQ(files(), before);
}

// The folder the user picks may be shared with others. What is planted at
// the temporary's name (a link to another file of the user's, a link to a
// file not there yet, a file) fails the export, is left as it is, and
// nothing is written through it.
TEST_F(BlockedExport, WhatIsPlantedAtTheTemporaryFailsTheExport) {
  namespace fs = std::filesystem;
  // Fixes the id the export will use, so the temporary's name can be worked out and occupied
  // beforehand.
  lib::test_exports::KnownTemporaryId known;
  const auto path = folder() / "unsent.json";
  const auto temporary = folder() / ("unsent." + std::string(lib::test_exports::kTemporaryId) + ".tmp");
  const auto profile = folder() / "profile";
  // The unnamed stream closes at the end of the statement, so the text is on file before anything
  // reads it.
  std::ofstream(profile) << "keep";
  const auto missing = folder() / "not-yet";
  struct Plant {
    const char* what;
    std::function<void()> make;
  };
  const Plant plants[] = {
      {"a link to another file", [&] { fs::create_symlink(profile, temporary); }},
      {"a link to a file not there yet", [&] { fs::create_symlink(missing, temporary); }},
      {"a file", [&] { std::ofstream(temporary) << "theirs"; }},
  };
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.what);
    plant.make();
    auto refused = save_to(path);
    ASSERT_FALSE(refused);
    // Creating the temporary must fail on a name already taken, even by a link that leads nowhere.
    EXPECT_EQ(refused.error(), "could not write " + temporary.string() + ": File exists");
    EXPECT_EQ(read(profile), "keep");
    // This file would appear if the export had written through the dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // symlink_status looks at the link itself; a plain exists() follows it and would report the
    // dangling one as absent.
    ASSERT_TRUE(fs::exists(fs::symlink_status(temporary)));
    // Links are skipped because reading one would give its target's content; the profile check
    // above covers that target.
    if (!fs::is_symlink(temporary)) EXPECT_EQ(read(temporary), "theirs");
    // Removes the link, not its target, and frees the name, since create_symlink throws when the
    // name is taken.
    fs::remove(temporary);
  }
}

// A link at the chosen name is replaced by the export, and the file it
// pointed at keeps what it held.
TEST_F(BlockedExport, ALinkAtTheChosenNameIsReplacedNotWrittenThrough) {
  namespace fs = std::filesystem;
  const auto path = folder() / "unsent.json";
  const auto profile = folder() / "profile";
  std::ofstream(profile) << "keep";
  fs::create_symlink(profile, path);
  // Taken with the link already there: the export replaces that entry with a regular file, so the
  // count must not change.
  const auto before = files();
  auto written = save_to(path);
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read(path), "{\n  \"format\": \"vantu-unsent-project-changes-v1\",\n  \"changes\": []\n}");
  EXPECT_EQ(read(profile), "keep");
  EXPECT_EQ(files(), before);
}

}  // namespace set_aside_test
}  // namespace vantu::sync_loop

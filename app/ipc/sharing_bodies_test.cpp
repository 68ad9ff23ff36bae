/*
 * Runs sharing commands by name through the dispatcher against a test app, so argument names,
 * routing and answer texts are checked together. One test covers commands that work on local data,
 * the other the refusals given when no sync service is configured.
 */
#include "app/ipc/sharing_bodies.h"

#include <gtest/gtest.h>

#include "app/ipc/test_support.h"
#include "app/shell/test_app.h"
#include "core/store/projects.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::ipc {
namespace sharing_bodies_test {

using testing::call_text;

TEST(SharingRoutes, LocalCommandsAnswerThroughTheTable) {
  lib::test_support::TestApp app;
  std::vector<std::string> created;
  // The result has two layers, an error or an optional id, so the assertion below checks both
  // before the id is read.
  auto id = app.state().store.with([&](store::Store& s) { return store::create_project(s, "Trip", created); });
  ASSERT_TRUE(id && *id);
  // Nothing is queued for this project, so the count is 0, yet "store-changed" is still sent once.
  EXPECT_EQ(call_text("share_project", json::dump(json::Value{{"projectId", **id}}), &app.app), "ok: 0");
  EXPECT_EQ(app.desktop.windows->events(), (std::vector<std::pair<std::string, std::string>>{{"store-changed", "{}"}}));
  // An unknown folder counts as nothing to share, whereas the unknown invitations below are
  // errors.
  EXPECT_EQ(call_text("share_folder", R"({"folderId":"none"})", &app.app), "ok: 0");
  EXPECT_EQ(call_text("folder_shares_on_drop", R"({"folderId":"none","projectId":"p"})", &app.app), "ok: false");
  EXPECT_EQ(call_text("forget_invite", R"({"inviteId":"x"})", &app.app), "No such invite");
  EXPECT_EQ(call_text("invite_link", R"({"inviteId":"x"})", &app.app), "That invite is no longer saved here");
}

// Both sources of the sync address are cleared first, so no service can be reached. A blank user
// id or email still gets its own message, which shows that input is checked before the service is
// looked for.
TEST(SharingRoutes, ServiceCommandsCheckTheirInputFirst) {
  lib::test_support::TestApp app;
  ::vantu::testing::ScopedEnv sync("VANTU_SYNC_URL", nullptr);
  ::vantu::testing::ScopedBuiltinValue builtin("VANTU_BUILTIN_SYNC_URL", nullptr);
  EXPECT_EQ(call_text("remove_member", R"({"projectId":"p","userId":"  "})", &app.app), "Enter the user id to remove");
  EXPECT_EQ(call_text("invite_to_project", R"({"projectId":"p","projectName":"","email":" ","role":"editor"})",
                      &app.app),
            "Enter the email address to invite");
  // The input is acceptable here, so the missing service is what gets reported.
  EXPECT_EQ(call_text("list_members", R"({"projectId":"p"})", &app.app),
            "Sharing is off - this copy of Vantu has no sync service to share through");
  EXPECT_EQ(call_text("accept_invite", R"({"link":"nothing like it"})", &app.app),
            "That does not look like an invitation. Paste the code from your invitation email.");
  // No save dialog ran in this test, so a path supplied by the page alone must be refused.
  EXPECT_EQ(call_text("export_account_to", R"({"path":"/tmp/forged.json"})", &app.app),
            "Choose where to save the export in the save dialog.");
}

}  // namespace sharing_bodies_test
}  // namespace vantu::ipc

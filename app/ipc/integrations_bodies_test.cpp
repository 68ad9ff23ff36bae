/*
 * Sends the commands through the route table as text, so names, argument parsing and answer format
 * are tested along with the bodies. A fake home directory holds the configs the installer reads
 * and writes.
 */
#include "app/ipc/integrations_bodies.h"

#include <gtest/gtest.h>

#include "app/integrations/test_fakes.h"
#include "app/ipc/test_support.h"
#include "app/shell/test_app.h"

namespace vantu::ipc {
namespace {

TEST(IntegrationsBodies, TheInstallerCommandsOverTheRoutes) {
  mcp_install::test_fakes::FakeHome home;
  lib::test_support::TestApp app;
  // The server is looked up relative to the running test binary, so the test needs that binary's
  // build layout.
  auto server = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "app/bin/vantu_mcp";
  ::vantu::testing::ScopedEnv bin("VANTU_MCP_BIN", server.c_str());
  auto cursor = home.put(".cursor/mcp.json", "{}");

  // Skips the four characters of "ok: " to leave the JSON.
  auto status = json::parse(testing::call_text("mcp_status", "{}", &app.app).substr(4));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ((*status)["binary"], std::filesystem::canonical(server).string());
  // Cursor's entry: its config exists but is an empty object, so it is present and not installed.
  EXPECT_EQ((*status)["targets"][2]["present"], true);
  EXPECT_EQ((*status)["targets"][2]["installed"], false);

  EXPECT_TRUE(testing::call_text("mcp_install_into", R"({"harness":"cursor"})", &app.app)
                  .starts_with("ok: \"Installed into Cursor " + cursor.string()));
  // No Grok config was put into the fake home, so removal names the path it looked for.
  EXPECT_EQ(testing::call_text("mcp_remove_from", R"({"harness":"grok"})", &app.app),
            "Grok has no config at " + (home.root() / ".grok/config.toml").string() +
                " (No such file or directory) - set the harness up first");
  EXPECT_EQ(testing::call_text("gh_status", "{}", &app.app), R"(ok: {"available":false,"logged_in":false,"account":null})");
  EXPECT_EQ(testing::call_text("claude_mod_status", "{}", &app.app), R"(ok: {"state":"not_in_build"})");
}

}  // namespace
}  // namespace vantu::ipc

/*
 * Runs the Slack and MCP commands by name through the route table against a fake Slack, comparing
 * the whole answer text. It is one sequence: each status check depends on the connect or
 * disconnect before it.
 */
#include "app/ipc/slack_bodies.h"

#include <gtest/gtest.h>

#include "app/integrations/slack_test_fixture.h"
#include "app/integrations/slack_connect.h"
#include "app/ipc/test_support.h"

namespace vantu::ipc {
namespace slack_bodies_test {

class SlackBodies : public slack_test_support::SlackApp {};

TEST_F(SlackBodies, TheSlackAndMcpCommandsThroughTheRouteTable) {
  const lib::AppHandle* handle = &app.app;
  EXPECT_EQ(testing::call_text("slack_status", "{}", handle), R"(ok: {"connected":false,"team":null,"oauth":false})");
  // Without a token the call must fail before Slack is contacted, hence the empty request list.
  EXPECT_EQ(testing::call_text("slack_connect", "{}", handle).find("ok:"), std::string::npos);
  EXPECT_TRUE(slack.requests().empty());
  // The spaces around the token must not keep it from being accepted.
  EXPECT_EQ(testing::call_text("slack_connect", R"({"token":" xoxb-1 "})", handle), R"(ok: "Acme")");
  EXPECT_EQ(testing::call_text("slack_status", "{}", handle), R"(ok: {"connected":true,"team":"Acme","oauth":false})");
  EXPECT_EQ(testing::call_text("slack_connect_oauth", "{}", handle), slack::kNoOneClick);
  EXPECT_EQ(testing::call_text("slack_disconnect", "{}", handle), "ok: null");
  EXPECT_EQ(testing::call_text("slack_status", "{}", handle), R"(ok: {"connected":false,"team":null,"oauth":false})");

  // The trailing slashes must collapse into one before "mcp".
  state().settings.with([](settings::Settings& s) { s.sync_url = "https://svc.example/base///"; });
  EXPECT_EQ(testing::call_text("mcp_endpoint", "{}", handle), R"(ok: "https://svc.example/base/mcp")");
}

}  // namespace slack_bodies_test
}  // namespace vantu::ipc

/*
 * Drives the key requests against the fixture's local HTTP service and checks what was sent, what
 * came back and which sentence each failure gives. Answers set with fail() replace the service's
 * own for one request, even with status 200. The tests use the recognisable key k1, so that a
 * search of errors and log lines shows whether it leaked.
 */
#include "app/integrations/mcp_keys.h"

#include <gtest/gtest.h>

#include "app/accounts/sharing_test_fixture.h"
#include "app/base/logging.h"
#include "testing/scoped_builtin.h"

namespace vantu::mcp_keys {
namespace mcp_keys_test {

class McpKeys : public sharing_test::SharingFixture {
 protected:
  void set_sync_url(std::optional<std::string> url) {
    app.state().settings.with([&](settings::Settings& s) { s.sync_url = std::move(url); });
  }
};

TEST_F(McpKeys, TheEndpointIsTheServiceBaseWithOneMcpPath) {
  EXPECT_EQ(endpoint_address(std::string("https://svc.example/base///")), "https://svc.example/base/mcp");
  // Both other sources of an address are hidden, so that nullopt really means no service.
  testing::ScopedEnv no_env{"VANTU_SYNC_URL", nullptr};
  testing::ScopedBuiltinValue no_builtin{"VANTU_BUILTIN_SYNC_URL", nullptr};
  EXPECT_EQ(endpoint_address(std::nullopt), "/mcp");
  no_service();
  EXPECT_EQ(mint_key(app.app, f.auth).error(), "Sharing is off - this copy of Vantu has no sync service to share through");
  EXPECT_EQ(revoke_keys(app.app, f.auth).error(),
            "Sharing is off - this copy of Vantu has no sync service to share through");
}

TEST_F(McpKeys, MintPostsAnEmptyObjectAndHandsBackOnlyTheKey) {
  // Starts before the first request, so the final loop covers the lines logged by every mint in
  // this test.
  logging::LogCapture log;
  // The extra slashes have to be trimmed, or the request would not arrive as POST /mcp/key.
  set_sync_url(http.base_url() + "//");
  http.fail("POST /mcp/key", 200, R"({"key":"k1","note":"x"})");
  EXPECT_EQ(mint_key(app.app, f.auth), "k1");
  auto mints = http.requests("POST /mcp/key");
  ASSERT_EQ(mints.size(), 1u);
  EXPECT_EQ(mints[0].body, "{}");
  EXPECT_EQ(mints[0].header("content-type"), "application/json");
  EXPECT_EQ(mints[0].header("authorization"), "Bearer token-u1");
  // The prepared answer is used up, so the service now mints its own key.
  EXPECT_EQ(mint_key(app.app, f.auth), "mcp-u1-1");

  // The object is complete, but the x after it makes the strict reader refuse the whole answer.
  http.fail("POST /mcp/key", 200, R"({"key":"k1"}x)");
  auto trailing = mint_key(app.app, f.auth);
  EXPECT_TRUE(trailing.error().starts_with("Unreadable answer: ")) << trailing.error();
  EXPECT_EQ(trailing.error().find("k1"), std::string::npos);
  http.fail("POST /mcp/key", 200, R"({"note":"k1"})");
  // Column 13 is the closing brace of the 13-character text, where the reader learns that no key
  // came.
  EXPECT_EQ(mint_key(app.app, f.auth).error(), "Unreadable answer: missing field `key` at line 1 column 13");
  http.fail("POST /mcp/key", 403, "k1 is not yours");
  EXPECT_EQ(mint_key(app.app, f.auth).error(), "The service refused (403 Forbidden).");
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("k1"), std::string::npos) << line.text;
}

TEST_F(McpKeys, RevokeSendsADeleteAndReadsNoBody) {
  EXPECT_TRUE(revoke_keys(app.app, f.auth));
  auto deletes = http.requests("DELETE /mcp/key");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].body, "");
  EXPECT_EQ(deletes[0].header("authorization"), "Bearer token-u1");
  http.fail("DELETE /mcp/key", 403, "no");
  EXPECT_EQ(revoke_keys(app.app, f.auth).error(), "The service refused (403 Forbidden).");
  // With the service stopped there is no status at all, which gives the other sentence.
  http.stop();
  EXPECT_TRUE(revoke_keys(app.app, f.auth).error().starts_with("Could not reach the service: "));
  http.start();
}

}  // namespace mcp_keys_test
}  // namespace vantu::mcp_keys

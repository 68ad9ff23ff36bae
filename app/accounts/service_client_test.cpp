/*
 * Checks the address and status helpers on their own, then sends real requests from a built client
 * to a local HTTP fake. The fixture signs in uid-ann and registers her token with the fake, so
 * plain requests succeed unless a test scripts a failure for a route. The expected error sentences
 * are compared in full where the text is fixed, and by their prefix where the transport supplies
 * the rest.
 */
#include "app/accounts/service_client.h"

#include <gtest/gtest.h>

#include "app/accounts/test_support.h"
#include "app/net/client.h"
#include "testing/fake_sync_http.h"

namespace vantu::sync_loop {
namespace {

using testing::FakeSyncHttp;
using testing::FakeSyncService;

// The id is encoded byte by byte: the space becomes %20, the slash %2F so that it cannot read as a
// path separator, and the two UTF-8 bytes of the accented letter %C3%A9.
TEST(SyncAddresses, OpsUrlEncodesTheIdAndDropsTrailingSlashes) {
  EXPECT_EQ(ops_url("http://127.0.0.1:9//", "a b/\xc3\xa9"), "http://127.0.0.1:9/ops?project_id=a%20b%2F%C3%A9");
  EXPECT_EQ(ops_url("https://s.example", "P"), "https://s.example/ops?project_id=P");
}

// The two unknown codes miss in different ways: 299 falls between table entries, 999 lies past the
// last one.
TEST(SyncAddresses, ReasonPhrasesComeFromTheTable) {
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  EXPECT_EQ(status_text(999), "999 <unknown status code>");
}

// The client against the HTTP fake, signed in as uid-ann.
class ServiceClientTest : public ::testing::Test {
 protected:
  // The base gets two extra slashes on purpose, so the requests in these tests also depend on
  // trim_base. The account is registered before the first request, because the fake answers an
  // unknown token with 401.
  void SetUp() override {
    http.add_account("token-uid-ann", "uid-ann");
    f.sign_in("uid-ann");
    auto built = build_sync_client(f.auth, http.base_url() + "//", "token-uid-ann");
    ASSERT_TRUE(built.has_value()) << built.error();
    client = std::move(*built);
  }
  std::string url(std::string_view path) { return std::string(trim_base(client.base_url)) + std::string(path); }

  accounts_test::AuthFixture f;
  // Declared before `http`, which is constructed from it.
  FakeSyncService service;
  FakeSyncHttp http{service};
  ServiceClient client;
};

TEST_F(ServiceClientTest, RequestsCarryTheTokenTheVersionAndTheClientLabel) {
  EXPECT_EQ(client.owner_uid, "uid-ann");
  EXPECT_TRUE(account_unchanged(f.auth, client));
  auto listed = get_json(client, url("/projects"));
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(*listed, R"({"projects":[]})");
  auto placed = post_json(client, url("/place"), R"({"project_id":"P","folder":null})");
  ASSERT_TRUE(placed.has_value()) << placed.error();

  auto requests = http.requests();
  ASSERT_EQ(requests.size(), 2u);
  // GET and POST must carry the same three headers. The fake gives an empty text for an absent
  // header, so the label check holds whether or not a version was recorded in this process.
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "Bearer token-uid-ann");
    EXPECT_EQ(request.header("x-vantu-sync-version"), "4");
    auto version = net::client_version();
    EXPECT_EQ(request.header("x-vantu-client"), version ? "linux/" + *version : "");
  }
  EXPECT_EQ(requests[1].header("content-type"), "application/json");

  // The client keeps its old stamp when the session moves to another account, which is how a
  // caller notices the switch.
  f.sign_in("uid-bob");
  EXPECT_FALSE(account_unchanged(f.auth, client));
}

// The same 404 reads differently by method: on a POST it is a refused write with the raw body, on
// a GET an ordinary status error. The 426 case sends 200 characters and expects 150 of them,
// followed by the full count.
TEST_F(ServiceClientTest, AnswersBecomeTheirBodyOrOneSentence) {
  std::string long_body(200, 'x');
  struct Case {
    std::string route;
    int status;
    std::string body;
    std::string expected;  // "ok:" and the body, else the error
  };
  const Case cases[] = {
      {"POST /ops", 404, "nope", "project_write_refused: nope"},
      {"POST /ops", 403, "", "project_write_refused: "},
      {"GET /ops", 404, "nope", "sync service returned 404 Not Found: nope"},
      {"GET /ops", 503, "down", "sync service returned 503 Service Unavailable: down"},
      {"GET /ops", 299, "odd", "ok:odd"},
      {"GET /ops", 599, "?", "sync service returned 599 <unknown status code>: ?"},
      {"POST /ops", 426, long_body,
       "this version of Vantu cannot sync with the service: " + std::string(150, 'x') +
           "... [200 characters total]"},
      {"GET /ops", 200, "", "ok:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route + " " + std::to_string(c.status));
    http.fail(c.route, c.status, c.body);
    auto target = ops_url(client.base_url, "P");
    // The "ok:" tag added to a success below keeps an empty 200 body distinct from an empty error.
    auto answer = c.route.starts_with("POST") ? post_json(client, target, "[]") : get_json(client, target + "&since=0");
    EXPECT_EQ(answer ? "ok:" + *answer : answer.error(), c.expected);
  }
}

// The steps go from damaged answers, through a rejected token, to no service at all, and use one
// client for all but the rejected token.
TEST_F(ServiceClientTest, NoAnswerABrokenBodyAndAnOversizedOne) {
  http.cut_off("GET /ops", R"({"ops":[],"more":false})");
  auto cut = get_json(client, ops_url(client.base_url, "P") + "&since=0");
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().starts_with("The sync response could not be read completely: ")) << cut.error();

  // One byte past the cap, the smallest body that must be refused.
  http.oversize("GET /ops", kMaxAnswerBytes + 1);
  auto big = get_json(client, ops_url(client.base_url, "P") + "&since=0");
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error(), kTooMuchData);
  // A caller's own cap stands in for the client's, and fails as a transport would.
  http.oversize("GET /ops", 2000);
  EXPECT_EQ(get_json(client, ops_url(client.base_url, "P") + "&since=0", 1000).error(),
            "pull failed: the answer is larger than 1000 bytes");
  // The same 2000 bytes pass under a cap of 3000, so the failure above came from the caller's
  // limit and not from the size itself.
  http.oversize("GET /ops", 2000);
  EXPECT_TRUE(get_json(client, ops_url(client.base_url, "P") + "&since=0", 3000).has_value());
  // A refusal's body over the cap is not used either.
  http.fail("POST /ops", 403, std::string(kMaxAnswerBytes + 1, 'x'));
  auto refused_big = post_json(client, ops_url(client.base_url, "P"), "[]");
  ASSERT_FALSE(refused_big.has_value());
  EXPECT_EQ(refused_big.error(), "project_write_refused: ");

  // Building succeeds with a token the fake does not know; the rejection comes with the first
  // request.
  auto unknown = build_sync_client(f.auth, client.base_url, "not-a-token");
  ASSERT_TRUE(unknown.has_value());
  auto refused = get_json(*unknown, url("/projects"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "sync service returned 401 Unauthorized: unknown token");

  // With the fake stopped no status exists, so the prefix names the direction: pull for GET, push
  // for POST.
  http.stop();
  auto down = get_json(client, url("/projects"));
  ASSERT_FALSE(down.has_value());
  EXPECT_TRUE(down.error().starts_with("pull failed: ")) << down.error();
  auto push_down = post_json(client, ops_url(client.base_url, "P"), "[]");
  ASSERT_FALSE(push_down.has_value());
  EXPECT_TRUE(push_down.error().starts_with("push failed: ")) << push_down.error();
  // The same client must work again once the service is back, so a failed connection leaves it
  // usable.
  http.start();
  EXPECT_TRUE(get_json(client, url("/projects")).has_value());
}

}  // namespace
}  // namespace vantu::sync_loop

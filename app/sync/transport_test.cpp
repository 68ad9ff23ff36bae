/*
 * Runs whole sync rounds through HttpTransport against a fake HTTP service, then calls the
 * transport's methods directly to pin down their answers and error texts. Two desktops, A and B,
 * share one sign-in and one fake service but have separate stores, so an edit travels from one
 * store to the service by POST /ops and into the other store by GET /ops. Each round builds a new
 * client and transport from the current sign-in. Faults are scripted on the fake before the call
 * they should hit, and the checks then look at the stores, the outbox count and the recorded
 * requests.
 */
#include "app/sync/transport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

#include "app/accounts/test_support.h"
#include "core/permissions/membership.h"
#include "core/permissions/memberships.h"
#include "core/permissions/permissions.h"
#include "core/compose/sync_round.h"
#include "testing/fake_sync_http.h"
#include "testing/temp_store.h"

namespace vantu::sync_loop {
namespace transport_test {

using testing::FakeSyncHttp;
using testing::FakeSyncService;

// One desktop store signed in to the account, syncing through its own
// HttpTransport per round as the sync pass would.
struct Desktop {
  Desktop(const testing::TempDir& dir, std::string name, AuthCoordinator& auth, std::string base)
      : store(testing::open_test_store(dir, name)), auth(auth), base(std::move(base)) {
    // The store must belong to the same uid the rounds sign in with. A constructor cannot use the
    // ASSERT macros, which return from the function, so a failure here is only recorded and
    // construction goes on.
    auto bound = permissions::set_owner_uid(store, "uid-ann");
    if (!bound) ADD_FAILURE() << bound.error().message;
  }

  std::expected<sync::SyncReport, std::string> run() {
    // The client is built anew for each round, so it is stamped from the sign-in of that moment. A
    // round after a replaced sign-in therefore works again without rebuilding the desktop.
    auto client = build_sync_client(auth, base, "token-uid-ann");
    if (!client) return std::unexpected(client.error());
    HttpTransport transport(auth, std::move(*client));
    return sync::run_round(mutex, store, transport);
  }
  // A round that must not end early; its failures as "<project>: <text>" lines.
  std::string failures() {
    auto report = run();
    // The prefix keeps a round that ended early from reading as "", the text the tests expect of a
    // round without failures.
    if (!report) return "round: " + report.error();
    std::string out;
    for (const auto& [project, text] : report->failures) out += project + ": " + text + "\n";
    return out;
  }

  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    // A failed ASSERT returns from this helper only, and the test that called it carries on with
    // the statement not applied.
    auto done = store::execute(store, text, args...);
    ASSERT_TRUE(done) << text << ": " << done.error().message;
  }
  // A NULL column and a failed query both come back as none, so this cannot tell them apart.
  std::optional<std::string> text(std::string_view query) {
    auto value = store::query_row(store, query, [](const store::Row& r) {
      return r.is_null(0) ? std::optional<std::string>() : std::optional(r.text(0));
    });
    return value ? *value : std::nullopt;
  }
  std::int64_t count(std::string_view query) {
    auto n = store::query_row(store, query, store::read_int64);
    // A failed query gives -1, which no COUNT(*) can return, so a broken query never passes for an
    // empty outbox.
    return n ? *n : -1;
  }

  store::Store store;
  std::mutex mutex;
  AuthCoordinator& auth;
  std::string base;
};

class HttpTransportTest : public ::testing::Test {
 protected:
  // The members, both desktops included, are already constructed when this runs, but no round can
  // work until the fake knows the token and the account is signed in.
  void SetUp() override {
    http.add_account("token-uid-ann", "uid-ann");
    f.sign_in("uid-ann");
  }

  // A shares project P with one task, and B, a second computer of the same
  // account, has pulled it.
  void share_one_task() {
    // Plain SQL is enough to have these rows sent: the test adds nothing to the outbox itself.
    a.sql("INSERT INTO projects (id, name, order_key) VALUES ('P', 'Plans', 'P')");
    a.sql("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Write the brief')");
    ASSERT_EQ(a.failures(), "");
    const sync::Membership member{"P", "owner", 0, false, "Plans", std::nullopt};
    // B is given its membership of P by hand before its first round, so that this round has the
    // project to pull.
    ASSERT_TRUE(store::apply_memberships(b.store, std::span(&member, 1)));
    ASSERT_EQ(b.failures(), "");
    ASSERT_EQ(b.text("SELECT title FROM tasks WHERE id = 't1'"), "Write the brief");
  }

  static constexpr auto kTitle = "SELECT title FROM tasks WHERE id = 't1'";
  static constexpr auto kOutbox = "SELECT COUNT(*) FROM outbox WHERE project_id = 'P'";
  static constexpr auto kCursor = "SELECT last_seq FROM sync_state WHERE project_id = 'P'";

  // The declaration order matters. The desktops are built from the sign-in, the directory and the
  // fake's URL, so they come last; destruction runs in reverse, so their stores go before the
  // directory does.
  accounts_test::AuthFixture f;
  testing::TempDir dir;
  FakeSyncService service;
  FakeSyncHttp http{service};
  // The slash at the end of the base URL is deliberate: the path checks in the convergence test
  // would see "//ops" if the transport joined the parts without trimming.
  Desktop a{dir, "a.db", f.auth, http.base_url() + "/"};
  Desktop b{dir, "b.db", f.auth, http.base_url() + "/"};
};

TEST_F(HttpTransportTest, TwoDesktopsOfOneAccountConverge) {
  share_one_task();
  b.sql("UPDATE tasks SET title = 'Rewrite the brief' WHERE id = 't1'");
  // B's round must come first. It pushes the new title, and A's round can then pull it.
  ASSERT_EQ(b.failures(), "");
  ASSERT_EQ(a.failures(), "");
  EXPECT_EQ(a.text(kTitle), "Rewrite the brief");
  EXPECT_EQ(a.count(kOutbox), 0);
  EXPECT_EQ(b.count(kOutbox), 0);

  // The list covers the rounds of share_one_task as well, so first pushes, claims and pulls are
  // all checked for the headers.
  auto requests = http.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method + " " + request.path);
    EXPECT_EQ(request.header("authorization"), "Bearer token-uid-ann");
    EXPECT_EQ(request.header("x-vantu-sync-version"), "4");
    EXPECT_FALSE(request.path.ends_with("/") || request.path.starts_with("//"));
  }
  auto claims = http.requests("POST /claim");
  ASSERT_FALSE(claims.empty());
  for (const auto& claim : claims) {
    // The project is named in the query string, while the body stays an empty JSON object.
    EXPECT_EQ(claim.params.at("project_id"), "P");
    EXPECT_EQ(claim.body, "{}");
  }
}

TEST_F(HttpTransportTest, FaultsLoseNothingAndTheNextRoundsConverge) {
  share_one_task();

  // The service is gone before the push: the rows wait.
  a.sql("UPDATE tasks SET title = 'Second' WHERE id = 't1'");
  http.stop();
  // Only the prefix is compared, since the rest of the text comes from the failed connection.
  EXPECT_NE(a.failures().find("push failed: "), std::string::npos);
  EXPECT_EQ(a.count(kOutbox), 1);
  http.start();

  // A 503 on the push: the rows wait.
  http.fail("POST /ops", 503, "busy");
  EXPECT_EQ(a.failures(), "P: sync service returned 503 Service Unavailable: busy\n");
  EXPECT_EQ(a.count(kOutbox), 1);
  // The scripted 503 served one request only, so the same rows go out in this round with nothing
  // reset.
  ASSERT_EQ(a.failures(), "");
  EXPECT_EQ(a.count(kOutbox), 0);

  // A pull cut off halfway: B keeps its cursor and its tasks.
  auto cursor = b.count(kCursor);
  // The page is valid JSON as a whole, so only noticing the cut keeps it from passing for a
  // normal, empty page.
  http.cut_off("GET /ops", std::string(R"({"ops":[],"more":false})"));
  auto cut = b.failures();
  EXPECT_NE(cut.find("The sync response could not be read completely: "), std::string::npos) << cut;
  EXPECT_EQ(b.count(kCursor), cursor);
  EXPECT_EQ(b.text(kTitle), "Write the brief");

  // The sign-in is replaced once A's push is stored: the project fails with
  // "The account changed during sync.", which the round's own end check
  // turns into its error, and nothing B pushed before is applied on A.
  b.sql("INSERT INTO tasks (id, project_id, title) VALUES ('t2', 'P', 'From B')");
  // B's task has to be on the service before A's round. Otherwise its absence from A would prove
  // nothing.
  ASSERT_EQ(b.failures(), "");
  a.sql("UPDATE tasks SET title = 'Third' WHERE id = 't1'");
  // The hook signs in the same uid again, and the round still counts it as a changed account, so
  // equal uids alone do not satisfy the check.
  http.before_answer("POST /ops", [this] { f.sign_in("uid-ann"); });
  // Requests add up over the whole test, so the pulls are compared with a count taken just before
  // the round.
  const auto pulls_before = http.requests("GET /ops").size();
  auto switched = a.run();
  ASSERT_FALSE(switched.has_value());
  EXPECT_EQ(switched.error(), sync::kRoundAccountChanged);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM tasks WHERE id = 't2'"), 0);
  EXPECT_EQ(http.requests("GET /ops").size(), pulls_before);  // nothing was even pulled

  // Recovered: both converge on A's last title.
  ASSERT_EQ(a.failures(), "");
  ASSERT_EQ(b.failures(), "");
  EXPECT_EQ(b.text(kTitle), "Third");
  EXPECT_EQ(a.text("SELECT title FROM tasks WHERE id = 't2'"), "From B");
  EXPECT_EQ(a.count(kOutbox), 0);
  EXPECT_EQ(b.count(kOutbox), 0);
}

// The calls the round makes rarely, and their answers' texts.
TEST_F(HttpTransportTest, ClaimsPublicationsAndUploads) {
  auto client = build_sync_client(f.auth, http.base_url(), "token-uid-ann");
  ASSERT_TRUE(client.has_value());
  HttpTransport transport(f.auth, std::move(*client));

  http.fail("POST /claim", 404, "no such project");
  auto unknown = transport.claim_project("Q");
  ASSERT_FALSE(unknown.has_value());
  // The status travels beside the text, and the prefix depends on it: a 404 reads
  // "project_write_refused: ", while the 500 below gets the general service text.
  EXPECT_EQ(unknown.error(), (sync::ClaimFailure{"project_write_refused: no such project", 404}));
  http.fail("POST /claim", 500, "oops");
  EXPECT_EQ(transport.claim_project("Q").error(),
            (sync::ClaimFailure{"sync service returned 500 Internal Server Error: oops", 500}));
  EXPECT_EQ(transport.claim_project("Q"), true);

  EXPECT_EQ(transport.publish_placement("Q", "Home"), true);
  EXPECT_EQ(service.placement("Q"), std::optional<std::optional<std::string>>("Home"));
  EXPECT_EQ(transport.publish_ai_exclusion("Q", true), true);
  EXPECT_EQ(service.ai_exclusion("Q"), true);
  EXPECT_EQ(http.requests("POST /place").back().body, R"({"project_id":"Q","folder":"Home"})");
  // A 200 without a usable confirmation is a false result and not an error. An empty body and
  // "placed" holding the string "yes" both count as not confirmed.
  http.fail("POST /place", 200, "");
  EXPECT_EQ(transport.publish_placement("Q", std::nullopt), false);
  http.fail("POST /place", 200, R"({"placed":"yes"})");
  EXPECT_EQ(transport.publish_placement("Q", std::nullopt), false);

  const std::uint8_t bytes[] = {0x89, 'P', 'N', 'G'};
  // The space in the id checks the URL encoding: the service must get "a 1" back after decoding.
  ASSERT_TRUE(transport.upload_attachment("Q", "a 1", "image/png", bytes).has_value());
  auto stored = service.attachment("Q", "a 1");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->content_type, "image/png");
  EXPECT_EQ(stored->bytes.size(), 4u);
  EXPECT_EQ(http.requests("POST /attachments").back().params.at("attachment_id"), "a 1");
  for (int status : {403, 404, 413, 415, 426, 401, 429, 500}) {
    // The body is padded with spaces to show that the message carries it trimmed. For 413 the text
    // ends in "(413): too big" and is final; for 429 it has the same form but may be sent again.
    http.fail("POST /attachments", status, " too big ");
    auto refused = transport.upload_attachment("Q", "a2", "image/png", bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, fmt::format("the service refused the attachment ({}): too big", status));
    EXPECT_EQ(refused.error().is_final, status != 401 && status != 429 && status != 500) << status;
  }
  http.stop();
  auto unreachable = transport.upload_attachment("Q", "a3", "image/png", bytes);
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(unreachable.error().message.starts_with("could not reach the sync service: "));
  // Without any answer there is no status to judge by, so the upload stays open for another try.
  EXPECT_FALSE(unreachable.error().is_final);
}

TEST_F(HttpTransportTest, UnreadablePagesAreRefusedWhole) {
  auto client = build_sync_client(f.auth, http.base_url(), "token-uid-ann");
  ASSERT_TRUE(client.has_value());
  HttpTransport transport(f.auth, std::move(*client));
  // Scripting a "failure" with status 200 is how a test puts its own body into the answer. Here
  // `capabilities` is absent, which reads as empty, whereas a page without `more` is refused.
  http.fail("GET /ops", 200, R"({"ops":[],"more":false})");
  auto empty = transport.pull_ops("P", 0);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->ops.empty() && empty->capabilities.empty());
  http.fail("GET /ops", 200, R"({"ops":[]})");
  EXPECT_TRUE(transport.pull_ops("P", 0).error().starts_with("unreadable pull response: missing field `more`"));
  http.fail("POST /ops", 200, R"({"stored":[],"duplicates":[]})");
  EXPECT_TRUE(transport.push_ops("P", {}).error().starts_with("unreadable push response: missing field `head`"));

  // Nothing is scripted for this call, so the fake service answers it itself and the test looks at
  // the query that was sent.
  ASSERT_TRUE(transport.pull_entity("P", 7, sync_types::Entity::Occurrence).has_value());
  auto pulled = http.requests("GET /ops").back();
  EXPECT_EQ(pulled.params.at("since"), "7");
  EXPECT_EQ(pulled.params.at("only"), "occurrence");
}

}  // namespace transport_test
}  // namespace vantu::sync_loop

/*
 * Runs the sharing commands against fakes of the sync service (`http`), the identity service, the
 * web site and the desktop opener. A test passes `ctx` to a command, then compares its answer with
 * the requests the fakes recorded and with the local store, so a right answer reached by a wrong
 * request still fails. `http.fail` scripts the next answer for a route, even one with status 200,
 * and is used up by a single request; later calls reach the fake service's own logic again.
 * Scripting therefore has to come directly before the call it is meant for. Expected sentences are
 * compared literally, so rewording one in the commands means changing it here too.
 */
#include "app/accounts/sharing_commands.h"

#include <gtest/gtest.h>

#include "app/accounts/entry.h"
#include "app/accounts/sharing_test_fixture.h"
#include "app/base/logging.h"
#include "testing/scoped_builtin.h"

namespace vantu::sharing_test {
namespace commands_test {

using namespace std::chrono_literals;
using testing::FakeIdentity;

class SharingCommands : public SharingFixture {
 protected:
  // With the variable and the built-in value both cleared, the service address can come only from
  // the `sync_url` setting. An address left in the developer's environment would otherwise reach
  // the tests that expect no service.
  testing::ScopedEnv sync_env{"VANTU_SYNC_URL", nullptr};
  testing::ScopedBuiltinValue builtin_env{"VANTU_BUILTIN_SYNC_URL", nullptr};
};

// Follows one invitation from the pasted address to the saved copy, then shows with scripted
// answers which fields may be missing. The project travels in the query, the address and role in
// the body.
TEST_F(SharingCommands, InviteSendsTheTrimmedAddressAndSavesTheServiceCopy) {
  std::string p = project("My Proj");
  auto sent = sharing::invite_to_project(ctx, p, "My Proj", "  a@b.c ", "editor");
  ASSERT_TRUE(sent) << sent.error();

  auto requests = http.requests("POST /invite");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].params.at("project_id"), p);
  EXPECT_EQ(requests[0].params.at("project_name"), "My Proj");
  // The spaces around the address are gone before it is sent; the text is compared whole, so key
  // order counts as well.
  EXPECT_EQ(requests[0].body, R"({"email":"a@b.c","role":"editor"})");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer token-u1");
  EXPECT_EQ(requests[0].header("x-vantu-sync-version"), "4");
  EXPECT_EQ(requests[0].header("x-vantu-client"), "");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");

  std::vector<std::string> keys;
  for (const auto& [key, value] : sent->items()) keys.push_back(key);
  // An ordered comparison: the saved invitation's keys come first and `emailed` is appended behind
  // them, so inserting a key in between fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "email", "role", "token", "created_at", "expires_at",
                                            "code", "emailed"}));
  EXPECT_EQ((*sent)["email"], "a@b.c");
  EXPECT_EQ((*sent)["emailed"], true);
  auto saved = app.state().store.with([&](store::Store& s) { return store::list_sent_invites(s, p); });
  ASSERT_TRUE(saved && saved->size() == 1);
  EXPECT_EQ((*saved)[0].token, (*sent)["token"]);

  // The stored address and role are the service's; no emailed or code reads as false and null.
  http.fail("POST /invite", 200, R"({"token":"T2","email":"A@B.C","role":"viewer","expires_in_secs":60})");
  auto bare = sharing::invite_to_project(ctx, p, "My Proj", "a@b.c", "editor");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ((*bare)["email"], "A@B.C");
  EXPECT_EQ((*bare)["role"], "viewer");
  EXPECT_EQ((*bare)["emailed"], false);
  EXPECT_TRUE((*bare)["code"].is_null());

  // Without `expires_in_secs` the answer is refused as a whole, although its status is 200.
  http.fail("POST /invite", 200, R"({"token":"T3","email":"e","role":"r"})");
  auto unreadable = sharing::invite_to_project(ctx, p, "My Proj", "a@b.c", "editor");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("unreadable answer from the service: missing field `expires_in_secs`"))
      << unreadable.error();
  // Still two, the first invitation and `bare`: an answer that could not be read saves nothing.
  EXPECT_EQ(app.state().store.with([&](store::Store& s) { return store::list_sent_invites(s, p); })->size(), 2u);

  // Emptied first, so that an empty list afterwards proves the blank address stopped the command
  // before any request.
  http.clear_requests();
  EXPECT_EQ(sharing::invite_to_project(ctx, p, "My Proj", " \t ", "editor").error(),
            "Enter the email address to invite");
  EXPECT_TRUE(http.requests().empty());
}

// A plain refusal says what the service answered, while a lost or unreadable answer has to admit
// that the invitation may exist, because the request can have taken effect before the failure.
TEST_F(SharingCommands, InviteFailuresSayWhatMayHaveHappened) {
  std::string p = project("P");
  http.fail("POST /invite", 404, "not the owner");
  EXPECT_EQ(sharing::invite_to_project(ctx, p, "P", "a@b.c", "editor").error(),
            "The service does not recognise you as this project's owner (it answers the same way for a project it "
            "has never heard of)");
  // Unlike the 404 above, which gets a sentence of its own, this status is passed on with the
  // service's text.
  http.fail("POST /invite", 409, "already invited");
  EXPECT_EQ(sharing::invite_to_project(ctx, p, "P", "a@b.c", "editor").error(),
            "The sync service returned 409: already invited");
  // One byte over the cap of 4194304, the smallest answer that must be refused.
  http.oversize("POST /invite", sharing::kMaxAnswerBytes + 1);
  auto too_big = sharing::invite_to_project(ctx, p, "P", "a@b.c", "editor");
  EXPECT_TRUE(too_big.error().starts_with("Could not confirm the invitation: the answer is larger than 4194304 bytes. "
                                          "It may have been created."))
      << too_big.error();
  http.stop();
  auto unreached = sharing::invite_to_project(ctx, p, "P", "a@b.c", "editor");
  EXPECT_TRUE(unreached.error().starts_with("Could not confirm the invitation: ")) << unreached.error();
  EXPECT_TRUE(unreached.error().ends_with("Cancel the pending invitation if you need to replace its link."));
  // Listing members changes nothing on the service, so the same outage gets a plain sentence
  // without the warning. `rfind(..., 0) == 0` tests for a prefix.
  EXPECT_EQ(sharing::list_members(ctx, p).error().rfind("Could not reach the sync service: ", 0), 0u);
  http.start();
}

TEST_F(SharingCommands, DeliveryAndRevoke) {
  std::string p = project("P");
  // An unknown invitation is a success holding JSON null, not an error; callers must tell the two
  // apart.
  EXPECT_EQ(sharing::invite_delivery(ctx, p, "unknown"), json::Value(nullptr));
  auto requests = http.requests("GET /invite/status");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].params.at("token"), "unknown");
  EXPECT_EQ(requests[0].body, "");
  // An array is not the usual shape of a status, yet it comes back unchanged: the command passes
  // on whatever JSON it receives.
  http.fail("GET /invite/status", 200, "[1,2]");
  EXPECT_EQ(sharing::invite_delivery(ctx, p, "t"), json::Value::parse("[1,2]"));
  http.fail("GET /invite/status", 500, "down");
  EXPECT_EQ(sharing::invite_delivery(ctx, p, "t").error(), "The sync service returned 500: down");

  ASSERT_TRUE(sharing::invite_to_project(ctx, p, "P", "a@b.c", "editor"));
  // Inviting trims the address, revoking does not. The leading space reaches the service, matches
  // nothing there and is still answered as a success, which is why one invitation remains below.
  EXPECT_TRUE(sharing::revoke_invite(ctx, p, " a@b.c")) << "the fake matches the exact address only";
  EXPECT_EQ(http.requests("POST /revoke-invite").back().body, R"({"email":" a@b.c"})");
  EXPECT_EQ(http.sharing().invites(p).size(), 1u);
  // A success status with an empty body is still an error, since the answer has to be readable.
  http.fail("POST /revoke-invite", 200, "");
  EXPECT_TRUE(sharing::revoke_invite(ctx, p, "a@b.c").error().starts_with("unreadable answer from the service: "));
}

// A link carries project and token itself and goes straight to the sync service; a code first
// costs a lookup at the web site. Both end in the same `/accept` request.
TEST_F(SharingCommands, AcceptALinkOrACode) {
  http.fail("POST /accept", 200, R"({"role":"viewer","x":1})");
  // The project is decoded from the link, so `P%20X` must arrive as `P X`. The unknown key `x` in
  // the answer is ignored.
  auto role = sharing::accept_invite(ctx, "vantu://accept?project=P%20X&token=T1");
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, "viewer");
  auto accepted = http.requests("POST /accept");
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].params.at("project_id"), "P X");
  EXPECT_EQ(accepted[0].body, R"({"token":"T1"})");

  http.fail("POST /accept", 200, "{}");
  EXPECT_TRUE(sharing::accept_invite(ctx, "vantu://accept?project=P&token=T")
                  .error()
                  .starts_with("unreadable answer from the service: missing field `role`"));
  http.fail("POST /accept", 403, "wrong email");
  EXPECT_EQ(sharing::accept_invite(ctx, "vantu://accept?project=P&token=T").error(),
            "This invite was refused: wrong email. An invite only works for the verified email it was sent to.");

  const std::string code = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  site.set_code(code, R"({"project":"P2","token":"T2"})");
  http.fail("POST /accept", 200, R"({"role":"editor"})");
  // The code is pasted as a full address with `.json` behind it. Both are stripped and put back
  // for the lookup, so the path below carries the suffix once, and the project in the request
  // comes from the record.
  EXPECT_EQ(sharing::accept_invite(ctx, site.base_url() + "/" + code + ".json"), "editor");
  EXPECT_EQ(http.requests("POST /accept").back().params.at("project_id"), "P2");
  ASSERT_EQ(site.requests().size(), 1u);
  EXPECT_EQ(site.requests()[0].path, "/" + code + ".json");
  // The lookup goes to the web site, not the sync service, so the account's token must not travel
  // with it.
  EXPECT_FALSE(site.requests()[0].headers.contains("authorization"));

  // A record that is found but has an empty part is incomplete; the well-formed code below, for
  // which no record was set, is reported as expired or wrong.
  site.set_code(code, R"({"project":"","token":"T2"})");
  EXPECT_EQ(sharing::accept_invite(ctx, code).error(), "That invitation is incomplete. Ask for a new one.");
  EXPECT_EQ(sharing::accept_invite(ctx, "7ZZZZZZZZZZZZZZZZZZZZZZZZZ").error(),
            "That invitation has expired, or the code is wrong.");

  // Signed out, the code is still looked up before the account is asked for.
  site.set_code(code, R"({"project":"P2","token":"T2"})");
  ASSERT_TRUE(firebase_auth::clear_session(f.auth));
  std::size_t lookups = site.requests().size();
  EXPECT_EQ(sharing::accept_invite(ctx, code).error(), "Not signed in - sign in to share this project");
  EXPECT_EQ(site.requests().size(), lookups + 1);
  // A blank paste fails while the text is being read, so even a signed-out user is told about the
  // paste and not about the sign-in.
  EXPECT_EQ(sharing::accept_invite(ctx, " ").error(), "Paste the code from your invitation email");
}

// A command may stop waiting for a token, but the refresh it started goes on. The identity fake
// holds its answer back, so the wait of 50 ms is certain to run out.
TEST_F(SharingCommands, TheTokenWaitGivesUpAndTheRefreshKeepsItsSession) {
  f.sign_in("u1", 30s);  // stale: the token needs a refresh
  identity.script({200, FakeIdentity::token_answer("token-u1b", "refresh-2", "3600", "u1")});
  identity.hold();
  http.add_account("token-u1b", "u1");
  sharing::SharingContext quick{app.app, f.auth, 50ms, ctx.site};
  EXPECT_EQ(sharing::list_members(quick, "P").error(), "Sign-in took too long. Check your connection and try again.");
  // Without a token the command sends nothing to the sync service.
  EXPECT_TRUE(http.requests().empty());
  // The refresh must have reached the fake before its answer is released.
  identity.wait_for_requests(1);
  identity.release();
  // The abandoned refresh ran to its end and its session is the one in use.
  EXPECT_EQ(firebase_auth::id_token(f.auth, "test-key"), "token-u1b");
  // One token request in total: the second caller received the result of the abandoned refresh
  // instead of starting another.
  EXPECT_EQ(identity.token_request_count(), 1u);
}

TEST_F(SharingCommands, NoServiceIsLoggedAndAsksForNoToken) {
  no_service();
  logging::LogCapture log;
  // The session is stale on purpose. If the command asked for a token before checking the address,
  // a refresh would be counted below.
  f.sign_in("u1", 30s);
  EXPECT_EQ(sharing::list_members(ctx, "P").error(),
            "Sharing is off - this copy of Vantu has no sync service to share through");
  EXPECT_EQ(log.texts(sharing::kLogTarget),
            std::vector<std::string>{"sharing: no sync service - VANTU_SYNC_URL is unset and so is the sync_url setting"});
  EXPECT_EQ(identity.token_request_count(), 0u);
  EXPECT_EQ(sharing::service_endpoint_blocking(f.auth, std::nullopt).error(), sharing::SharingUnavailable::no_service);
  f.sign_in("u1");
  auto endpoint = sharing::service_endpoint_blocking(f.auth, http.base_url());
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->id_token, "token-u1");
  // The user id check comes before everything else.
  EXPECT_EQ(sharing::remove_member(ctx, "P", "   ").error(), "Enter the user id to remove");
}

TEST_F(SharingCommands, MembersAndRemoval) {
  std::string p = project("P");
  ASSERT_TRUE(sharing::invite_to_project(ctx, p, "P", "b@c.d", "editor"));
  auto members = sharing::list_members(ctx, p);
  ASSERT_TRUE(members) << members.error();
  // The whole text is compared, which fixes the key order and shows that a missing `email` is
  // written as null, not left out.
  EXPECT_EQ(json::dump(sharing::to_json(*members)),
            R"({"members":[{"user_id":"u1","role":"owner","email":null}],)"
            R"("invites":[{"email":"b@c.d","role":"editor","created_at":1700000000}]})");
  EXPECT_EQ(http.requests("POST /members").back().body, "{}");

  // Unknown keys are ignored and a missing `invites` list reads as empty, whereas an explicit
  // null, scripted further down, makes the answer unreadable.
  http.fail("POST /members", 200, R"({"members":[{"user_id":"u2","role":"viewer","extra":1}],"x":2})");
  EXPECT_EQ(json::dump(sharing::to_json(*sharing::list_members(ctx, ""))),
            R"({"members":[{"user_id":"u2","role":"viewer","email":null}],"invites":[]})");
  EXPECT_EQ(http.requests("POST /members").back().params.at("project_id"), "");
  http.fail("POST /members", 200, R"({"members":[],"invites":null})");
  EXPECT_TRUE(sharing::list_members(ctx, p).error().starts_with("unreadable answer from the service: "));

  http.fail("POST /remove", 200, R"({"removed":"u2","invites_revoked":false})");
  auto removed = sharing::remove_member(ctx, p, "  u2 ");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(http.requests("POST /remove").back().body, R"({"user_id":"u2"})");
  EXPECT_EQ(json::dump(sharing::to_json(*removed)), R"({"removed":"u2","email":null,"invites_revoked":false})");
  // The scripted answer was used up by the removal above, so this request meets the fake service,
  // which has no `u9`.
  EXPECT_EQ(sharing::remove_member(ctx, p, "u9").error(), "The service has no such member in this project");
}

// The project is named `Q&"A"` because an ampersand or a quote left raw would break the mail
// address apart.
TEST_F(SharingCommands, SavedInvitationsAsLinksAndMails) {
  std::string p = project("Q&\"A\"");
  auto sent = sharing::invite_to_project(ctx, p, "Q", "a@b.c", "editor");
  ASSERT_TRUE(sent) << sent.error();
  std::string id = (*sent)["id"];

  auto link = sharing::invite_link(ctx, id);
  ASSERT_TRUE(link) << link.error();
  // Reading the copied link back must give the same pair, so building and parsing have to change
  // together.
  auto back = sharing::parse_invite_link(*link, ctx.site);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<sharing::InviteLink>(*back), (sharing::InviteLink{p, (*sent)["token"]}));

  ASSERT_TRUE(sharing::open_invite_email(ctx, id));
  auto calls = app.desktop.opener->calls();
  ASSERT_EQ(calls.size(), 1u);
  // The invitation was sent with the name `Q`, but the mail carries the name stored for the
  // project.
  EXPECT_EQ(calls[0], "open_url " + sharing::invite_mail_text("a@b.c", "Q&\"A\"", *link));
  EXPECT_EQ(calls[0].find('"'), std::string::npos);
  EXPECT_EQ(std::ranges::count(calls[0], '&'), 1) << "only the separator of subject and body";
  app.desktop.opener->fail("open_url", "no handler");
  EXPECT_EQ(sharing::open_invite_email(ctx, id).error(), "Could not open your mail client: no handler");

  // The first call deletes the saved copy. Forgetting again and using the invitation again then
  // fail with different sentences.
  EXPECT_TRUE(sharing::forget_invite(ctx, id));
  EXPECT_EQ(sharing::forget_invite(ctx, id).error(), "No such invite");
  EXPECT_EQ(sharing::invite_link(ctx, id).error(), "That invite is no longer saved here");
  EXPECT_EQ(sharing::open_invite_email(ctx, id).error(), "That invite is no longer saved here");
}

TEST_F(SharingCommands, ShareProjectsAndFolders) {
  std::string p = project("Trip");
  app.state().store.with([&](store::Store& s) {
    for (std::string_view t : {"t1", "t2", "t3"}) {
      // `t1` and `t2` get titles of their own, while the title of `t3` is just its id. Sharing is
      // expected to count 2, so `t3` adds no operation.
      EXPECT_TRUE(store::execute(s, "INSERT INTO tasks (id, project_id, title) VALUES (?1, ?2, ?3)", t, p,
                                 t == "t3" ? std::string(t) : "Task " + std::string(t)));
    }
  });
  EXPECT_EQ(sharing::share_project(ctx, p), 2);
  EXPECT_EQ(sharing::share_project(ctx, p), 0);
  // The second call queued nothing and still sent its event, because the event follows success and
  // not the count. The failed call below adds none.
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"store-changed", "{}"}, {"store-changed", "{}"}}));
  EXPECT_EQ(sharing::share_project(ctx, "nope").error(), "Project not found");
  EXPECT_EQ(events().size(), 2u);

  auto folder = app.state().store.with([](store::Store& s) { return store::create_folder(s, "Work"); });
  ASSERT_TRUE(folder);
  std::string a = project("A"), b = project("B"), c = project("C");
  app.state().store.with([&](store::Store& s) {
    for (const auto& id : {a, b, c}) {
      EXPECT_TRUE(store::execute(s, "UPDATE projects SET folder_id = ?1 WHERE id = ?2", *folder, id));
    }
    // Shared directly in the store, so no event is sent, and the folder's count below is 2 for `a`
    // and `b` only.
    EXPECT_TRUE(store::share_project(s, c));
  });
  // The folder is not shared yet, so dropping any project into it shares nothing.
  EXPECT_FALSE(sharing::folder_shares_on_drop(ctx, *folder, "unknown"));
  EXPECT_EQ(sharing::share_folder(ctx, *folder), 2);
  EXPECT_EQ(events().size(), 3u);
  // The same question now answers true: the folder is shared, and a project that cannot be read
  // counts as unshared.
  EXPECT_TRUE(sharing::folder_shares_on_drop(ctx, *folder, "unknown"));
  EXPECT_TRUE(sharing::folder_shares_on_drop(ctx, *folder, project("Loose")));
  // `a` was shared together with its folder, so dropping it there would change nothing.
  EXPECT_FALSE(sharing::folder_shares_on_drop(ctx, *folder, a));
  EXPECT_FALSE(sharing::folder_shares_on_drop(ctx, "no folder", "unknown"));
}

// Walks the status through three states: ready, no service, and a service without a session. The
// order matters, since each state is made by changing the one before.
TEST_F(SharingCommands, ShareStatus) {
  std::string p = project("P");
  ASSERT_TRUE(sharing::invite_to_project(ctx, p, "P", "a@b.c", "editor"));
  ASSERT_TRUE(sharing::invite_to_project(ctx, p, "P", "d@e.f", "viewer"));
  auto status = sharing::share_status(ctx, p);
  ASSERT_TRUE(status) << status.error();
  json::Value shown = sharing::to_json(*status);
  // Inviting someone does not by itself mark the local project as shared.
  EXPECT_EQ(shown["shared"], false);
  EXPECT_EQ(shown["service"], true);
  EXPECT_EQ(shown["signed_in"], true);
  EXPECT_TRUE(shown["blocked"].is_null());
  EXPECT_EQ(shown["me"], "u1");
  ASSERT_EQ(shown["invites"].size(), 2u);
  EXPECT_EQ(shown["invites"][0]["email"], "d@e.f") << "newest first";
  std::vector<std::string> keys;
  for (const auto& [key, value] : shown.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"shared", "shared_with_others", "service", "signed_in", "blocked",
                                            "invites", "me"}));

  no_service();
  status = sharing::share_status(ctx, p);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->service);
  // The session still exists, as `me` shows, but without a service `signed_in` reads false, and
  // the blocked reason names the service.
  EXPECT_FALSE(status->signed_in);
  EXPECT_EQ(status->blocked, "Sharing is off - this copy of Vantu has no sync service to share through");
  EXPECT_EQ(status->me, "u1");
  EXPECT_EQ(sharing::share_status(ctx, "nope").error(), "Project not found");

  // The address is restored before the session is cleared; with both missing, the reason would
  // again be the service and not the sign-in.
  app.state().settings.with([&](settings::Settings& s) { s.sync_url = http.base_url(); });
  ASSERT_TRUE(firebase_auth::clear_session(f.auth));
  status = sharing::share_status(ctx, p);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->service);
  EXPECT_FALSE(status->signed_in);
  EXPECT_EQ(status->blocked, "Not signed in - sign in to share this project");
  EXPECT_EQ(status->me, std::nullopt);
}

TEST_F(SharingCommands, AccountPage) {
  EXPECT_TRUE(sharing::open_account_page(ctx));
  EXPECT_EQ(app.desktop.opener->calls(), std::vector<std::string>{"open_url https://vantu.test/account"});
  app.desktop.opener->fail("open_url", "no browser");
  EXPECT_EQ(sharing::open_account_page(ctx).error(), "Could not open your browser: no browser");
}

// Builds a second app whose services have no opener. Both commands that open something must then
// answer with a sentence that names the cause.
TEST_F(SharingCommands, AShellWithoutAnOpenerAnswersWithoutOpening) {
  // Declared first and so destroyed last, after the app state that holds the store opened in it.
  testing::TempDir dir;
  auto store = testing::open_test_store(dir);
  std::vector<std::string> created;
  auto p = store::create_project(store, "Trip", created);
  ASSERT_TRUE(p && *p);
  // Written straight into the store, so the mail command has an invitation to work on without any
  // request. This must happen before the store is moved into the app state.
  auto invite = store::record_sent_invite(store, **p, "a@b.c", "editor", "tok", 3600, std::nullopt);
  ASSERT_TRUE(invite) << invite.error();
  platform::Services services = app.desktop.services();
  services.opener = nullptr;
  lib::AppHandle bare(services, std::make_shared<lib::Runtime>(1, 1));
  bare.manage(std::make_unique<lib::AppState>(
      lib::AppStateInit{dir.path(), std::nullopt, {}, std::move(store), settings::Settings{}, nullptr}));
  sharing::SharingContext bare_ctx{bare, f.auth, sharing::kTokenWait, ctx.site};
  EXPECT_EQ(sharing::open_account_page(bare_ctx).error(), "Could not open your browser: no opener on this desktop");
  EXPECT_EQ(sharing::open_invite_email(bare_ctx, invite->id).error(),
            "Could not open your mail client: no opener on this desktop");
}

}  // namespace commands_test
}  // namespace vantu::sharing_test

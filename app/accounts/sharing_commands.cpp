/*
 * Runs the sharing commands by joining requests to the sync service with the invitations and
 * projects kept in the local store. A command that needs the service resolves a new endpoint,
 * sends one request with it and reads the answer. Store work happens inside `store.with`
 * callbacks, and token waits, requests, events and opener calls stay outside them, so the store is
 * not held while something slow runs. Commands that can fail return a sentence as their error, and
 * the first failing step ends the command.
 */
#include "app/accounts/sharing_commands.h"

#include <memory>

#include "app/accounts/coordinator.h"
#include "app/net/http_client.h"
#include "app/base/platform/opener.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"
#include "app/settings/state_helpers.h"
#include "core/store/projects.h"
#include "shared/base/unicode.h"

namespace vantu::sharing {

namespace {

constexpr std::string_view kNotSavedHere = "That invite is no longer saved here";

// Returns shared ownership, so the client outlives the request even if the state's pointer is
// replaced meanwhile. Callers dereference the temporary inside the call expression, which keeps it
// alive until that call returns. With no client in the state, a new one serves just this call.
std::shared_ptr<net::HttpClient> shared_http(const lib::AppHandle& app) {
  std::shared_ptr<net::HttpClient> http = app.state().http;
  return http ? http : std::make_shared<net::HttpClient>();
}

// The endpoint for one command, its reason turned into the sentence.
std::expected<SharingEndpoint, std::string> command_endpoint(const SharingContext& ctx) {
  auto endpoint = service_endpoint(ctx.app, ctx.auth, sync_url_setting(ctx.app), ctx.token_wait);
  if (!endpoint) return std::unexpected(std::string(unavailable_text(endpoint.error())));
  return std::move(*endpoint);
}

// Sends one request to the endpoint the command resolves, its 2xx answer read by `read`.
template <class Read>
auto send(const SharingContext& ctx, const ServiceRequest& request, Read read)
    -> std::expected<typename std::invoke_result_t<Read&, std::string_view>::value_type, std::string> {
  // The endpoint comes first: without an address or a token the command ends here with the
  // reason's sentence and nothing is sent.
  auto endpoint = command_endpoint(ctx);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  return send_service_request(*shared_http(ctx.app), *endpoint, request, read);
}

// Takes the store itself because it is called from inside a `store.with` callback. The result has
// two layers: an error means the query failed, an empty optional that no row has this id. Only the
// second becomes kNotSavedHere.
std::expected<store::SentInvite, std::string> saved_invite(store::Store& store, std::string_view invite_id) {
  auto row = store::get_sent_invite(store, invite_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(std::string(kNotSavedHere));
  return std::move(**row);
}

// The result is dropped on purpose: the store has already changed, so a failed event does not turn
// the command into a failure.
void emit_store_changed(const SharingContext& ctx) { (void)ctx.app.emit("store-changed", json::Value::object()); }

}  // namespace

// The service is asked before anything is saved, since the token to save comes from its answer.
// The row also takes the email and role from the answer, not from the arguments.
std::expected<json::Value, std::string> invite_to_project(const SharingContext& ctx, std::string_view project_id,
                                                          std::string_view project_name, std::string_view email,
                                                          std::string_view role) {
  // Input of nothing but white space trims to empty and is refused before any token or request.
  std::string_view address = unicode::trim(email);
  if (address.empty()) return std::unexpected(std::string("Enter the email address to invite"));
  json::Value body = json::Value::object();
  body["email"] = address;
  body["role"] = role;
  // The suffix starts with "&" because project_url has already written "?project_id=". The name is
  // encoded so that its own characters cannot split the query: project p1 named A&B gives
  // "?project_id=p1&project_name=A%26B".
  ServiceRequest request{"POST", "/invite", std::string(project_id), "&project_name=" + net::url_encode(project_name),
                         std::move(body)};
  auto answer = send(ctx, request, read_invite_answer);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto saved = ctx.app.state().store.with([&](store::Store& s) {
    return store::record_sent_invite(s, project_id, answer->email, answer->role, answer->token, answer->expires_in_secs,
                                     answer->code);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  // The saved row's JSON is the base of the result; `emailed` is not passed to the store, so it is
  // added here from the answer.
  json::Value out = *saved;
  out["emailed"] = answer->emailed;
  return out;
}

// Does not go through `send`, because it needs the endpoint's base to build its own URL and must
// see the status before it is judged.
std::expected<json::Value, std::string> invite_delivery(const SharingContext& ctx, std::string_view project_id,
                                                        std::string_view token) {
  auto endpoint = command_endpoint(ctx);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  // The explicit URL replaces the one built from the parts, but the path still matters:
  // service_error_message below takes it to word a refusal. The final true makes a 404 answer at
  // once without a body.
  ServiceRequest request{"GET", "/invite/status", std::string(project_id), "", std::nullopt,
                         invite_status_url(endpoint->base, project_id, token), true};
  auto answer = exchange(*shared_http(ctx.app), *endpoint, request);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A 404 is a normal result here and gives null. This test must stay before the range test, which
  // would turn it into an error.
  if (answer->status == 404) return json::Value(nullptr);
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(service_error_message(request.path, answer->status, answer->body));
  }
  auto value = read_any_json(answer->body);
  if (!value) return std::unexpected(std::string(kUnreadablePrefix) + value.error());
  return std::move(*value);
}

// Tells the service only and leaves the locally saved row alone; forget_invite removes that. The
// answer's value is dropped, yet it must be JSON for the command to succeed.
std::expected<void, std::string> revoke_invite(const SharingContext& ctx, std::string_view project_id,
                                               std::string_view email) {
  json::Value body = json::Value::object();
  body["email"] = email;
  auto answer = send(ctx, ServiceRequest{"POST", "/revoke-invite", std::string(project_id), "", std::move(body)},
                     read_any_json);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

// The link holds either a project and token or a short code that a first request resolves to such
// a pair. Both happen before the endpoint is asked for, so a bad link is reported as such even to
// a signed-out user.
std::expected<std::string, std::string> accept_invite(const SharingContext& ctx, std::string_view link) {
  auto target = parse_invite_link(link, ctx.site);
  if (!target) return std::unexpected(std::move(target.error()));
  InviteLink pair;
  if (auto* code = std::get_if<InviteCode>(&*target)) {
    auto resolved = resolve_invite_code(*shared_http(ctx.app), code->code, ctx.site);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    pair = std::move(*resolved);
  } else {
    // std::get throws when the variant holds another type, so an alternative added to the parsed
    // link needs its own branch above.
    pair = std::get<InviteLink>(std::move(*target));
  }
  json::Value body = json::Value::object();
  body["token"] = pair.token;
  auto answer = send(ctx, ServiceRequest{"POST", "/accept", pair.project, "", std::move(body)}, read_role_answer);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->role);
}

std::expected<std::string, std::string> invite_link(const SharingContext& ctx, std::string_view invite_id) {
  auto row = ctx.app.state().store.with([&](store::Store& s) { return saved_invite(s, invite_id); });
  if (!row) return std::unexpected(std::move(row.error()));
  return invite_link_url(row->project_id, row->token, ctx.site);
}

// The invitation and its project's name are read in one store callback and moved out in `Saved`,
// so the link is built and the mail client opened after the store is released.
std::expected<void, std::string> open_invite_email(const SharingContext& ctx, std::string_view invite_id) {
  struct Saved {
    store::SentInvite invite;
    std::string project_name;
  };
  auto saved = ctx.app.state().store.with([&](store::Store& s) -> std::expected<Saved, std::string> {
    auto row = saved_invite(s, invite_id);
    if (!row) return std::unexpected(std::move(row.error()));
    auto name = lib::db_error_text(
        store::query_row(s, "SELECT name FROM projects WHERE id = ?1", store::read_text, row->project_id),
        "Project not found");
    if (!name) return std::unexpected(std::move(name.error()));
    return Saved{std::move(*row), std::move(*name)};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  std::string link = invite_link_url(saved->invite.project_id, saved->invite.token, ctx.site);
  const auto& opener = ctx.app.platform().opener;
  if (!opener) return std::unexpected(std::string("Could not open your mail client: no opener on this desktop"));
  auto opened = opener->open_url(invite_mail_text(saved->invite.email, saved->project_name, link));
  if (!opened) return std::unexpected("Could not open your mail client: " + opened.error());
  return {};
}

// Deletes the local row without contacting the service, so the invitation itself is not revoked by
// this.
std::expected<void, std::string> forget_invite(const SharingContext& ctx, std::string_view invite_id) {
  return ctx.app.state().store.with([&](store::Store& s) { return store::delete_sent_invite(s, invite_id); });
}

// The event goes out only on success and after the callback has returned, so a listener that reads
// the store does not meet it still held. share_folder keeps the same order.
std::expected<int, std::string> share_project(const SharingContext& ctx, std::string_view project_id) {
  auto queued = ctx.app.state().store.with([&](store::Store& s) { return store::share_project(s, project_id); });
  if (queued) emit_store_changed(ctx);
  return queued;
}

std::expected<int, std::string> share_folder(const SharingContext& ctx, std::string_view folder_id) {
  auto shared = ctx.app.state().store.with([&](store::Store& s) { return store::share_folder(s, folder_id); });
  if (shared) emit_store_changed(ctx);
  return shared;
}

// True when the folder is shared and the project is not known to be shared already. In a shared
// folder, a project whose `shared` is 0 gives true and one with 1 gives false. A failed folder
// read gives false; a failed project read or a missing project counts as not shared.
bool folder_shares_on_drop(const SharingContext& ctx, std::string_view folder_id, std::string_view project_id) {
  return ctx.app.state().store.with([&](store::Store& s) {
    auto folder_shared = store::is_folder_shared(s, folder_id);
    if (!folder_shared || !*folder_shared) return false;
    auto project_shared =
        store::query_optional(s, "SELECT shared FROM projects WHERE id = ?1", store::read_int64, project_id);
    return !(project_shared && *project_shared && **project_shared != 0);
  });
}

std::expected<MembersAnswer, std::string> list_members(const SharingContext& ctx, std::string_view project_id) {
  return send(ctx, ServiceRequest{"POST", "/members", std::string(project_id), "", json::Value::object()},
              read_members_answer);
}

// The id is trimmed, and a blank one is refused before any token is fetched.
std::expected<Removed, std::string> remove_member(const SharingContext& ctx, std::string_view project_id,
                                                  std::string_view user_id) {
  std::string_view trimmed = unicode::trim(user_id);
  if (trimmed.empty()) return std::unexpected(std::string("Enter the user id to remove"));
  json::Value body = json::Value::object();
  body["user_id"] = trimmed;
  return send(ctx, ServiceRequest{"POST", "/remove", std::string(project_id), "", std::move(body)}, read_removed);
}

json::Value to_json(const ShareStatus& status) {
  json::Value invites = json::Value::array();
  for (const auto& invite : status.invites) invites.push_back(invite);
  json::Value out = json::Value::object();
  out["shared"] = status.shared;
  out["shared_with_others"] = status.shared_with_others;
  out["service"] = status.service;
  out["signed_in"] = status.signed_in;
  out["blocked"] = status.blocked ? json::Value(*status.blocked) : json::Value(nullptr);
  out["invites"] = std::move(invites);
  out["me"] = status.me ? json::Value(*status.me) : json::Value(nullptr);
  return out;
}

// Only local failures, such as an unknown project, make this fail. A missing service or sign-in is
// part of the answer, given in `service`, `signed_in` and `blocked`, so the local sharing state is
// still shown. The setting is read before the store callback, which keeps the settings lock from
// being taken inside it.
std::expected<ShareStatus, std::string> share_status(const SharingContext& ctx, std::string_view project_id) {
  auto sync_url = sync_url_setting(ctx.app);
  auto local = ctx.app.state().store.with([&](store::Store& s) -> std::expected<ShareStatus, std::string> {
    auto projects = store::list_projects(s);
    if (!projects) return std::unexpected(store::sqlite_error_message(projects.error()));
    auto row = std::ranges::find(*projects, project_id, &store::Project::id);
    if (row == projects->end()) return std::unexpected(std::string("Project not found"));
    auto invites = store::list_sent_invites(s, project_id);
    if (!invites) return std::unexpected(std::move(invites.error()));
    ShareStatus status;
    status.shared = row->shared;
    status.shared_with_others = row->shared_with_others;
    status.invites = std::move(*invites);
    return status;
  });
  if (!local) return local;
  ShareStatus status = std::move(*local);
  auto endpoint = service_endpoint(ctx.app, ctx.auth, sync_url, ctx.token_wait);
  // Only no_service clears this flag. For signed_out, `service` is true, `signed_in` false and
  // `blocked` holds the sentence; a timed-out sign-in gives the same pattern with its own
  // sentence.
  status.service = endpoint || endpoint.error() != SharingUnavailable::no_service;
  status.signed_in = endpoint.has_value();
  if (!endpoint) status.blocked = std::string(unavailable_text(endpoint.error()));
  // Asked separately from the endpoint, so it does not depend on a token having arrived in time.
  status.me = firebase_auth::session_uid(ctx.auth);
  return status;
}

// Needs neither the store nor an endpoint, so it also works when signed out.
std::expected<void, std::string> open_account_page(const SharingContext& ctx) {
  const auto& opener = ctx.app.platform().opener;
  if (!opener) return std::unexpected(std::string("Could not open your browser: no opener on this desktop"));
  auto opened = opener->open_url(ctx.site.account_page);
  if (!opened) return std::unexpected("Could not open your browser: " + opened.error());
  return {};
}

}  // namespace vantu::sharing

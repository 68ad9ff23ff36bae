#include "app/sync/settings_push_sender.h"

#include <utility>

#include "app/accounts/entry.h"
#include "app/accounts/service_client.h"
#include "app/base/handle.h"
#include "app/net/http_client.h"

namespace vantu::sync_loop {

namespace {

std::string trimmed_base(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// One POST of `body` to "/settings"; the answer is not looked at.
void post_settings_object(const ServiceClient& client, const json::Value& body, std::stop_token stop) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = trimmed_base(client.base_url) + "/settings";
  request.headers = {{"Authorization", "Bearer " + client.id_token},
                     {"x-vantu-sync-version", std::string(kSyncVersion)},
                     {"content-type", "application/json"}};
  request.body = json::dump(body);
  (void)client.http->send(request, std::move(stop));
}

}  // namespace

PushSender service_push_sender(const lib::AppHandle* app) {
  return [app](const Push& push, std::stop_token stop) {
    AuthCoordinator& auth = process_auth();
    // A push made right after start, when only the stored refresh token was
    // held, carries no uid: it is the push of the account whose session is
    // restored in the same generation (by this sender or anyone else), and
    // of no other.
    auto ours = [&](const AccountStamp& now) { return same_or_restored(push.account, now); };
    if (!ours(auth_coordinator::take_stamp(auth))) return;
    if (push.kind == PushKind::PlanUsesOwnKey) {
      auto client = firebase_auth::service_client_blocking(*app);
      if (!client || !ours(client->stamp())) return;
      post_settings_object(*client, push.body, std::move(stop));
      return;
    }
    auto token = firebase_auth::id_token_blocking(auth);
    if (!token) return;
    auto client = build_sync_client(auth, push.base_url, std::move(*token));
    if (!client || !ours(client->stamp())) return;
    post_settings_object(*client, push.body, std::move(stop));
  };
}

void queue_settings_push(const lib::AppHandle& app, std::string base_url, json::Value object) {
  queue_settings_push(app, std::move(base_url), std::move(object), auth_coordinator::take_stamp(process_auth()));
}

void queue_settings_push(const lib::AppHandle& app, std::string base_url, json::Value object,
                         AccountStamp account) {
  app.state().pushes.push(Push{PushKind::Settings, std::move(base_url), std::move(object), std::move(account)});
}

void queue_plan_key_push(const lib::AppHandle& app, bool uses_own_key) {
  json::Value body = json::Value::object();
  body["plan_uses_own_key"] = uses_own_key;
  app.state().pushes.push(
      Push{PushKind::PlanUsesOwnKey, {}, std::move(body), auth_coordinator::take_stamp(process_auth())});
}

}  // namespace vantu::sync_loop

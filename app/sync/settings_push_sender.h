// The program's side of the ordered pushes to the sync service's /settings
// (the queue itself is app/base/settings_push_queue.h, held by AppState): the sender
// that reaches the service for the signed-in account, and the helpers that
// queue a push on the program's queue.
#pragma once

#include <string>

#include "app/accounts/coordinator.h"
#include "app/base/settings_push_queue.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}  // namespace vantu::lib

namespace vantu::sync_loop {

// The program's sender: a plan-key push asks for the signed-in client of
// the service the settings name; a settings push takes a fresh id token for
// the address it carries. Either POSTs its object to "/settings" and ends
// silently when there is no account, token, client or answer, or when the
// signed-in account is no longer the push's (checked before and after the
// token is taken). `app` must outlive the queue (the program's one handle does).
PushSender service_push_sender(const lib::AppHandle* app);

// Queues the synced-settings (or folder-order) object for `base_url` on the
// program's queue, for the account signed in now, or for `account`.
void queue_settings_push(const lib::AppHandle& app, std::string base_url, json::Value object);
void queue_settings_push(const lib::AppHandle& app, std::string base_url, json::Value object,
                         AccountStamp account);
// Queues {"plan_uses_own_key": uses_own_key} on the program's queue.
void queue_plan_key_push(const lib::AppHandle& app, bool uses_own_key);

}  // namespace vantu::sync_loop

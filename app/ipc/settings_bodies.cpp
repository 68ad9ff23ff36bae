/*
 * Connects the settings page's commands to the app functions that do the work. Most bodies make a
 * single call on the app handle and pass its outcome through; those whose call has nothing to
 * return answer null. Listing models is the exception, since it first needs a usable service
 * address.
 */
#include "app/ipc/settings_bodies.h"

#include "app/model/request_route.h"
#include "app/shell/model_lists.h"
#include "app/shell/settings_commands.h"
#include "app/sync/settings_update.h"

namespace vantu::ipc {

namespace {

json::Value null_value() { return json::Value(nullptr); }

// Success without a value becomes JSON null, and the error text is passed on unchanged.
Outcome null_or(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return null_value();
}

}  // namespace

// Takes the whole record by value and moves it on, so the caller's argument is used up.
Outcome update_settings(const CallContext& ctx, settings::Settings settings) {
  return null_or(lib::update_settings(*ctx.app, std::move(settings)));
}

Outcome get_settings(const CallContext& ctx) { return lib::get_settings(*ctx.app); }

// No warning is an ordinary answer, null, and not an error.
Outcome settings_warning(const CallContext& ctx) {
  auto warning = lib::settings_warning(*ctx.app);
  return warning ? json::Value(*warning) : null_value();
}

// The call reports no result, so this answers null whether consent is turned on or off.
Outcome set_ai_consent(const CallContext& ctx, bool on) {
  lib::set_ai_consent(*ctx.app, on);
  return null_value();
}

// Accepting is the same as setting consent to true, so both commands share one path.
Outcome accept_ai_consent(const CallContext& ctx) { return set_ai_consent(ctx, true); }

// An absent name is passed on as it is, not replaced by a default here.
Outcome set_input_device(const CallContext& ctx, std::optional<std::string> name) {
  lib::set_input_device(*ctx.app, std::move(name));
  return null_value();
}

Outcome list_input_devices(const CallContext& ctx) { return lib::list_input_devices(*ctx.app); }

Outcome turn_off_reply_voice(const CallContext& ctx) {
  lib::turn_off_reply_voice(*ctx.app);
  return null_value();
}

Outcome crash_reports_enabled(const CallContext& ctx) { return json::Value(lib::crash_reports_enabled(*ctx.app)); }

Outcome microphone_permission(const CallContext& ctx) { return lib::microphone_permission(*ctx.app); }

// The context is unnamed because this check needs nothing from the app.
Outcome screen_access(const CallContext&) { return lib::screen_access(); }

Outcome open_screen_settings(const CallContext& ctx) { return null_or(lib::open_screen_settings(*ctx.app)); }

Outcome open_microphone_settings(const CallContext& ctx) { return null_or(lib::open_microphone_settings(*ctx.app)); }

Outcome storage_stats(const CallContext& ctx) { return lib::storage_stats(*ctx.app); }

Outcome set_api_key(const CallContext& ctx, std::string key) { return lib::set_api_key(*ctx.app, key); }

Outcome clear_api_key(const CallContext& ctx) { return lib::clear_api_key(*ctx.app); }

// The address is settled before any list is requested: without one the command fails at once with
// a fixed text, while a failure of the listing itself keeps its own message.
Outcome list_models(const CallContext& ctx) {
  auto base = net::openrouter_base_url();
  if (!base) return std::unexpected(std::string("models fetch: the OpenRouter address is not https"));
  auto lists = lib::list_models(*ctx.app, *base);
  if (!lists) return std::unexpected(std::move(lists.error()));
  return lib::to_json(*lists);
}

}  // namespace vantu::ipc

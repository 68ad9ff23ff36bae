#include "app/shell/setup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/capture/checks/referent_outcomes.h"
#include "app/capture/commands/live_control.h"
#include "app/diagnostics/monitoring.h"
#include "app/diagnostics/updater.h"
#include "app/net/client.h"
#include "app/model/key.h"
#include "app/settings/file.h"
#include "app/base/app_context.h"
#include "app/shell/plugin_check.h"
#include "app/base/config.h"
#include "app/shell/daily_plan_scheduler.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/shell/migration.h"
#include "app/shell/stale_temporaries.h"
#include "app/shell/store_watcher.h"
#include "app/shell/stored_secrets.h"
#include "app/shell/windows_events.h"
#include "app/sync/loop.h"
#include "app/sync/settings_push_sender.h"
#include "app/tasks/daily_plan.h"
#include "app/tasks/reminder_loop.h"
#include "core/base/paths.h"
#include "core/permissions/permissions.h"
#include "core/store/origin_announce.h"
#include "core/store/store.h"
#include "core/store/store_files.h"
#include "core/store/time.h"
#include "core/compose/open.h"

namespace vantu::lib {

namespace {

constexpr std::string_view kDashboard = "dashboard";
constexpr const char* kPluginMarker = "claude-plugin-checked";
constexpr double kMinDashboardWidth = 400;
constexpr double kMinDashboardHeight = 300;

auto setup_log() { return logging::logger(logging::kLibTarget); }

shell::SetupFailure failure(std::string text, std::string notice) {
  return shell::SetupFailure{std::move(text), std::move(notice)};
}

// The application-data folder, created with its parents before anything
// else of start-up, since the store and the settings live in it.
std::expected<std::filesystem::path, shell::SetupFailure> prepare_data_dir() {
  std::filesystem::path dir = paths::app_data_dir();
  if (dir.empty()) {
    std::string text = "could not resolve the application-data folder";
    return std::unexpected(failure(text, "Vantu could not start because it found no folder to keep its data in."));
  }
  // For the user alone: it holds every transcript, task and comment. Only a
  // folder that cannot be had ends start-up; one that cannot be tightened
  // (a file system that keeps no modes) is used as it is.
  paths::MadeDir made = paths::make_private_dir(dir);
  if (made.error) {
    return std::unexpected(failure(
        made.error.message(), fmt::format("Vantu could not start because its data folder {} could not be made ({}).",
                                          dir.string(), made.error.message())));
  }
  for (const paths::LeftAsFound& left : made.left) {
    setup_log()->warn("could not make {} private: {}", left.path.string(), left.why.message());
  }
  return dir;
}

shell::SetupFailure store_failure(const std::filesystem::path& db_path, std::string error) {
  std::string notice =
      fmt::format("Vantu could not start because its database {} could not be opened ({}).", db_path.string(), error);
  return failure(std::move(error), std::move(notice));
}

// Crash reports: the report address is recorded whatever the user chose, so
// that switching reports on later finds it; the client starts only if allowed.
void start_crash_reporting(const std::filesystem::path& data_dir) {
  auto address = read_config_var("VANTU_SENTRY_DSN_DESKTOP");
  bool allowed = monitoring::crash_reports_allowed(data_dir / settings::kSettingsFile);
  monitoring::set_report_address(std::move(address));
  if (allowed) monitoring::init_crash_reports();
}

// Everything that runs beside the loop (the secret loader, the settings
// pushes, the referent report, the daily plan, the sync and reminder loops,
// the external-write watcher), started only now that the state can be
// looked up.
void start_background_work(const AppHandle& app) {
  AppState& state = app.state();
  if (auto& store = app.platform().credentials) {
    // The handle owns the store, and a prompt can show on an unlock thread
    // after the program has ended: the listener holds a weak handle.
    store->on_prompt([weak = WeakAppHandle(app)] {
      if (auto handle = weak.lock()) (void)handle->emit("keychain-prompt", json::Value::object());
    });
  }
  start_secret_loader(app);
  // The handle outlives the state, so the sender holds no copy of it.
  state.pushes.start(app.runtime().blocking, sync_loop::service_push_sender(&app));
  state.background.start("referent report", [http = state.http](std::stop_token stop, Clock& clock) {
    if (clock.wait_for(stop, std::chrono::seconds(120))) referent_outcomes::send_report(http, clock);
  });
  state.background.start("daily plan", [app](std::stop_token stop, Clock& clock) {
    auto services = daily_plan_services(
        [&stop, &clock](std::chrono::milliseconds pause) { return clock.wait_for(stop, pause); });
    run_daily_plan_scheduler(app, *services, stop, clock);
  });
  sync_loop::spawn_sync_loop(app, [](const lib::AppHandle&) { return firebase_auth::id_token_blocking(); });
  reminder_loop::spawn_reminder_loop(app);
  // The listener lives in the handle, so it holds no copy of it.
  const AppHandle* handle = &app;
  state.background.keep_listener(
      app.listen("recording-cap-reached", [handle](const json::Value&) { on_recording_cap_reached(*handle); }));
  state.background.start("external-write watcher", [app](std::stop_token stop, Clock& clock) {
    run_external_write_watcher(app, std::move(stop), clock);
  });
}

// The global shortcut; one that cannot be had is logged and kept as a
// warning, and start-up goes on.
void register_shortcut(const AppHandle& app, const std::string& hotkey) {
  auto registered = app.platform().shortcut->register_hotkey(hotkey);
  if (registered) {
    setup_log()->info("hotkey registered: {}", hotkey);
    return;
  }
  setup_log()->error("hotkey '{}' could not be registered: {}", hotkey, registered.error());
  app.state().warnings.with([&](auto& warnings) { warnings.push_back(hotkey_warning(hotkey, registered.error())); });
}

// The tray icon and its menu. The tray's handler lives in the platform
// services, which the handle owns, so it holds no copy of the handle.
std::expected<void, std::string> create_tray(const AppHandle& app) {
  platform::TrayIcon icon;
  icon.tooltip = "Vantu";
  icon.menu = {{"open-dashboard", "Open Dashboard"}, {"quit", "Quit Vantu"}};
  icon.menu_on_left_click = true;
  const AppHandle* handle = &app;
  auto& tray = *app.platform().tray;
  auto created = tray.create(std::move(icon), [handle](const std::string& id) { on_tray_menu_event(*handle, id); });
  if (!created) return std::unexpected(created.error());
  auto rect = tray.icon_rect();
  if (!rect) {
    setup_log()->warn("tray: could not ask where the icon is: {}", rect.error());
  } else if (!*rect) {
    setup_log()->warn(
        "tray: the system reports no position for the tray icon - it is in the hidden-icons overflow, or not "
        "showing at all");
  } else {
    const platform::TrayRect& r = **rect;
    setup_log()->info("tray: icon placed at {}", fmt::format("({}, {}) {}x{}", r.position.x, r.position.y,
                                                              r.size.width, r.size.height));
  }
  return {};
}

}  // namespace

std::string hotkey_warning(std::string_view hotkey, std::string_view error) {
  return fmt::format(
      "The keyboard shortcut {} could not be registered ({}) - another app is probably using it. Starting a "
      "capture from the keyboard is off until you choose a different one here. Everything else works normally.",
      hotkey, error);
}

std::expected<void, shell::SetupFailure> setup(const AppHandle& app, std::function<void(int)> request_exit) {
  auto data_dir = prepare_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  const std::filesystem::path db_path = *data_dir / paths::kDatabaseFile;
  monitoring::set_store_path(db_path);

  net::set_client_version(std::string(shell::kAppVersion));

  const std::filesystem::path marker = *data_dir / kPluginMarker;
  if (plugin_check_needed(marker, shell::kAppVersion)) {
    // On the blocking pool, which the program's end waits for: it logs.
    app.runtime().blocking.post(
        [marker, v = std::string(shell::kAppVersion)] { run_plugin_check(marker, v, check_plugin_at_start); });
  }

  // Off the way to the first window: nothing waits for it.
  app.runtime().blocking.post(
      [dirs = std::vector{*data_dir, paths::app_state_dir()}] { remove_stale_temporaries(dirs); });

  start_crash_reporting(*data_dir);

  if (auto updater = register_updater(app); !updater) {
    setup_log()->warn("updates unavailable: {}", updater.error());
    monitoring::report_problem("updates unavailable", updater.error());
  }

  // The model key is not read here: the secret loader takes it once the
  // state exists (start_background_work), so the keyring never holds up
  // start-up.

  // Held against other programs while a former database still waits, until
  // the store's state is recorded below.
  rename_migration::CarryOver carry_over =
      rename_migration::run_rename_migration(*data_dir, app.platform().credentials.get());

  // SQLite opens the store's files itself: judged here first, by the check
  // every program that opens the store makes.
  auto files = store::judge_store_files(db_path.string(), store::StoreOwner::User);
  if (!files) return std::unexpected(store_failure(db_path, files.error()));
  if (files->linked) {
    // A store moved to another disk and linked back.
    setup_log()->info("{} is a symbolic link to {}: the store is opened there, and its mode is left as it is",
                      db_path.string(), files->store.string());
  } else {
    // Created for the user alone (SQLite gives its -wal and -shm files the
    // database's mode); one left wider by an older version is tightened.
    for (std::string_view suffix : {std::string_view(), store::kCompanionSuffixes[0], store::kCompanionSuffixes[1],
                                    store::kCompanionSuffixes[2]}) {
      const std::filesystem::path file = db_path.string() + std::string(suffix);
      if (auto ec = suffix.empty() ? paths::make_private_file(file) : paths::tighten(file)) {
        // Changed since it was judged: SQLite would open another user's file all the same.
        if (ec == paths::not_ours() || ec == paths::link_in_place()) {
          return std::unexpected(store_failure(db_path, fmt::format("{}: {}", file.string(), ec.message())));
        }
        setup_log()->warn("could not make {} private: {}", file.string(), ec.message());
      }
    }
  }
  auto store = store::open(db_path.string());
  if (!store) return std::unexpected(store_failure(db_path, store::sqlite_error_message(store.error())));
  if (auto owner = permissions::set_owner_uid(*store, std::nullopt); !owner) {
    return std::unexpected(store_failure(db_path, store::sqlite_error_message(owner.error())));
  }
  if (auto announced = store::reannounce_task_origins(*store); !announced) {
    setup_log()->warn("could not re-announce task origins: {}", store::sqlite_error_message(announced.error()));
  } else if (*announced > 0) {
    setup_log()->info("re-announced the origin of {} task(s) for other devices", *announced);
  }
  // Once the start's own writes are done: a later start carries the former
  // data over this store only while nothing was written to it since.
  if (carry_over.store_waits()) {
    if (auto recorded = rename_migration::record_store_state(*store, *data_dir); !recorded) {
      setup_log()->warn(
          "rename: the state of {} could not be recorded, so no later carry-over replaces it: {}", db_path.string(),
          recorded.error());
    }
  }
  carry_over.release();

  settings::LoadedSettings loaded = settings::load_settings(*data_dir);
  store::set_timezone(loaded.settings.timezone);
  referent_outcomes::load_counts(*data_dir);
  const std::string hotkey = loaded.settings.hotkey;

  auto http = net::build_http_client(std::chrono::seconds(120));
  if (!http) stop_program(fmt::format("http client: {}", http.error()));

  std::vector<std::string> warnings;
  if (loaded.warning) warnings.push_back(std::move(*loaded.warning));
  auto state = std::make_unique<AppState>(AppStateInit{*data_dir, std::nullopt, std::move(warnings),
                                                       std::move(*store), std::move(loaded.settings),
                                                       std::move(*http)});
  state->exit_requester.set(std::move(request_exit));
  if (!app.manage(std::move(state))) return std::unexpected(failure("start-up already ran", ""));

  start_background_work(app);
  register_shortcut(app, hotkey);
  restore_dashboard(app);
  if (auto tray = create_tray(app); !tray) {
    return std::unexpected(failure(
        tray.error(), fmt::format("Vantu could not start because its tray icon could not be made ({}).", tray.error())));
  }
  return {};
}

void restore_dashboard(const AppHandle& app) {
  auto [stored, maximized] = app.state().settings.with(
      [](const settings::Settings& s) { return std::pair{s.dashboard_size, s.dashboard_maximized}; });
  auto& windows = *app.platform().windows;
  if (!windows.exists(kDashboard)) return;
  if (stored && stored->first > 0 && stored->second > 0) {
    auto monitor = windows.current_monitor(kDashboard);
    std::optional<platform::Monitor> found = monitor ? *monitor : std::nullopt;
    if (!found) found = windows.primary_monitor().value_or(std::nullopt);
    double width = stored->first;
    double height = stored->second;
    if (found && found->scale_factor > 0) {
      double logical_width = found->size.width / found->scale_factor;
      double logical_height = found->size.height / found->scale_factor;
      if (logical_width > 0 && logical_height > 0) {
        // fmin takes the limit in place of a value that is not a number.
        width = std::fmax(std::fmin(width, logical_width - 16), kMinDashboardWidth);
        height = std::fmax(std::fmin(height, logical_height - 48), kMinDashboardHeight);
      }
    }
    (void)windows.set_size(kDashboard, width, height);
    (void)windows.center(kDashboard);
  }
  if (maximized) (void)windows.maximize(kDashboard);
}

}  // namespace vantu::lib

/*
 * Looks for a newer release and installs it, building a new updater from the caller's settings
 * each time. The status path runs its check under a time limit and, when nothing newer waits,
 * reads the feed once more through the app's own HTTP client to learn the served version. The
 * install path is a chain of early returns: check, installer refusal, captures, download, install,
 * and only then the flag and the restart.
 */
#include "app/feedback/updates.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/capture/run/keep_failed.h"
#include "app/feedback/deadline.h"
#include "app/net/http_client.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/program_requests.h"

namespace vantu::lib {

namespace {

std::shared_ptr<spdlog::logger> lib_log() { return logging::logger(logging::kLibTarget); }

using CheckResult = std::expected<std::optional<updater::Update>, std::string>;

}  // namespace

std::optional<std::string> fetch_served_version(const net::HttpClient& http, std::string_view endpoint,
                                                std::chrono::milliseconds limit) {
  net::HttpRequest request;
  request.url = std::string(endpoint);
  request.timeout = limit;
  request.max_body_bytes = kMaxFeedBytes;
  // A broken body still comes back as an answer, so the status can be judged first and an
  // oversized body told apart below.
  request.answer_broken_bodies = true;
  auto answer = http.send(request);
  if (!answer) return std::nullopt;
  // 204 passes here and ends as none without a log line, since its empty body does not parse.
  if (answer->status < 200 || answer->status > 299) {
    lib_log()->warn("update feed: {} answered {}", endpoint, updater::status_text(answer->status));
    return std::nullopt;
  }
  if (answer->body_fault) {
    if (answer->body_too_large) {
      lib_log()->warn("update feed: {} sent more than {} bytes; not reading it", endpoint, kMaxFeedBytes);
    }
    return std::nullopt;
  }
  return read_served_version(answer->body);
}

std::optional<std::string> read_served_version(std::string_view body) {
  auto value = json::parse(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto version = value->find("version");
  if (version == value->end() || !version->is_string() || version->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return version->get<std::string>();
}

std::expected<UpdateStatus, std::string> update_status(const AppHandle& app, const updater::Settings& settings,
                                                      UpdateLimits limits) {
  UpdateStatus status;
  auto built = updater::Updater::build(settings);
  if (!built) {
    lib_log()->warn("update check unavailable: {}", built.error());
    return status;
  }
  status.configured = true;
  // The updater moves into the job because the detached thread may still be checking after this
  // function has returned on a timeout.
  auto checked = feedback::within<CheckResult>(
      limits.check, [updater = std::move(*built)](std::stop_token stop) { return updater.check(std::move(stop)); });
  if (!checked) return std::unexpected(std::string(kCheckTimedOut));
  if (!*checked) return std::unexpected(fmt::format("couldn't check for updates: {}", checked->error()));
  // Three layers by now: within gave a result, the check had no error, and the inner optional
  // tells whether a release waits.
  if (const auto& update = **checked) {
    status.available = update->version;
    status.served = update->version;
    status.notes = update->notes;
    return status;
  }
  json::Value plugins{{"updater", {{"endpoints", settings.endpoints}}}};
  auto endpoint = configured_update_endpoint(plugins);
  // A failed read only leaves `served` empty; the check itself succeeded, so the status is still
  // an answer.
  if (endpoint && app.state().http) status.served = fetch_served_version(*app.state().http, *endpoint, limits.served);
  return status;
}

std::expected<void, std::string> install_update(const AppHandle& app, const updater::Settings& settings,
                                                updater::Installer& installer, const std::function<void()>& restart) {
  auto built = updater::Updater::build(settings);
  if (!built) return std::unexpected(fmt::format("updates unavailable: {}", built.error()));
  // Not wrapped in within: how long this may take is up to the updater's settings.
  auto checked = built->check();
  if (!checked) return std::unexpected(fmt::format("couldn't check for updates: {}", checked.error()));
  if (!*checked) return std::unexpected(std::string(kNoUpdateWaiting));
  // Asked before saving and downloading, so a build that cannot install leaves the captures as
  // they were.
  if (auto refusal = installer.refusal()) return std::unexpected(fmt::format("couldn't install the update: {}", *refusal));

  // Comes before the download, so a later failure leaves the captures on disk. When one cannot be
  // saved, those already written stay.
  auto saved = capture_recovery::save_all_before_update(app);
  if (!saved) {
    lib_log()->error("update: {} unfinished capture(s) could not be saved: {} - not installing", saved.error().size(),
                 fmt::join(saved.error(), "; "));
    return std::unexpected(std::string(kCaptureNotSaved));
  }
  if (*saved > 0) lib_log()->info("update: put {} unfinished capture(s) on disk first", *saved);

  auto installer_bytes = built->download(**checked);
  if (!installer_bytes) return std::unexpected(fmt::format("couldn't install the update: {}", installer_bytes.error()));
  auto progress = [&app](platform::InstallStage stage) {
    (void)app.emit("update-install",
                   json::Value{{"stage", stage == platform::InstallStage::Asking ? "asking" : "installing"}});
  };
  if (auto installed = installer.install(*installer_bytes, progress); !installed) {
    return std::unexpected(fmt::format("couldn't install the update: {}", installed.error()));
  }
  // Set before the restart so that whoever handles the exit request sees an install under way; the
  // failure returns above leave it unset.
  app.state().installing_update.exchange(true);
  restart();
  return {};
}

std::expected<void, std::string> install_update(const AppHandle& app, const updater::Settings& settings,
                                                updater::Installer& installer) {
  return install_update(app, settings, installer, [&app] { request_exit(app, kRestartExitCode); });
}

}  // namespace vantu::lib

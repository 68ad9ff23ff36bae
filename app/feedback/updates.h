// The two update commands: `update_status` looks (the running version,
// whether this build can update itself, the newer release waiting and the
// version the feed serves) and changes nothing; `install_update` repeats the
// check, puts every unfinished capture on disk, downloads and verifies the
// installer, hands it to the platform's install step and restarts.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/diagnostics/updater.h"
#include "app/base/app_info.h"

namespace vantu::net {
class HttpClient;
}

namespace vantu::lib {

class AppHandle;

inline constexpr std::string_view kCheckTimedOut = "checking for updates timed out; try again when connected";
inline constexpr std::string_view kNoUpdateWaiting = "There is no update waiting - you are on the newest version.";
inline constexpr std::string_view kCaptureNotSaved =
    "An unfinished capture could not be saved, so updating now would lose it. Finish or dismiss it in Vantu, then "
    "update again.";
inline constexpr std::size_t kMaxFeedBytes = 65'536;
// The exit code of the restart after an install.
inline constexpr int kRestartExitCode = 75;

struct UpdateLimits {
  std::chrono::milliseconds check{20'000};
  std::chrono::milliseconds served{3'000};
};

// The update_status answer for the updater `settings` describe; its error is
// the sentence for the card. A build that cannot update itself answers
// `configured` false (and logs why), not an error.
std::expected<UpdateStatus, std::string> update_status(const AppHandle& app, const updater::Settings& settings,
                                                      UpdateLimits limits = {});

// The `version` the feed at `endpoint` serves now, read through `http` with
// at most kMaxFeedBytes and `limit`; none when the read fails, answers
// outside 2xx or over the cap (both logged), or read_served_version finds
// none.
std::optional<std::string> fetch_served_version(const net::HttpClient& http, std::string_view endpoint,
                                                std::chrono::milliseconds limit);

// The non-empty text `version` of the feed's JSON object; none otherwise.
// Pure.
std::optional<std::string> read_served_version(std::string_view body);

// install_update: null on success (the restart is then under way); else one
// sentence. `restart` is asked only after `installer` succeeded and the
// installing flag is set. While the installer runs, the pages hear
// "update-install" {"stage": "asking"} when the system asks the user for
// the right to install and {"stage": "installing"} once it is given, so the
// updates card does not count the time the user spends at that prompt.
std::expected<void, std::string> install_update(const AppHandle& app, const updater::Settings& settings,
                                                updater::Installer& installer, const std::function<void()>& restart);
// The same with the platform's restart: an exit request with kRestartExitCode.
std::expected<void, std::string> install_update(const AppHandle& app, const updater::Settings& settings,
                                                updater::Installer& installer);

}  // namespace vantu::lib

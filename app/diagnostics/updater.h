// The program's self-updater: it reads the update feed (the release JSON),
// decides by semantic-version order whether a newer release waits for this
// platform, downloads its installer with a byte cap and a stall time-out,
// and hands it over only after its minisign signature held. The feed and
// the key are build configuration (the application configuration's
// "updater" section), never the environment; tests build an updater with
// their own settings.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/platform/package_installer.h"
#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
}

namespace vantu::updater {

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{256} << 20;
// The release JSON is small; a feed that sends more is broken.
inline constexpr std::size_t kMaxReleaseBytes = std::size_t{1} << 20;
// The platform this build installs for, as the feed's entries name it.
inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";
// The updater's own log lines go here, at debug and above.
inline constexpr std::string_view kLogTarget = "vantu_shell::updater";

// "vantu-updater/<version>".
std::string user_agent();

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  // The installer kind of the build ("deb", "rpm", "appimage", ...); none:
  // only the plain platform entry is looked up.
  std::optional<std::string> installer_kind;
  std::string current_version;  // the running version
  // A check or download that receives nothing for this long fails.
  std::chrono::seconds stall_timeout{60};
  // An installer larger than this is refused ("the download is larger than
  // 256 MiB"); whole mebibytes.
  std::size_t max_download_bytes = kMaxDownloadBytes;
  // Trusted certificates in place of the system store (a test's authority).
  std::optional<std::string> ca_file;
};

// This build's settings, from its application configuration and its
// installer kind.
Settings build_settings();
// The settings an application configuration's plugins section names: the
// strings under "updater" / "endpoints" and the "pubkey", the running version.
Settings settings_from_plugins(const json::Value& plugins);

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // after "+"
};
// Reads "1.2.3", "1.2.3-beta.1+7" and the like; none for anything else.
std::optional<SemanticVersion> parse_version(std::string_view text);
// Major, minor, patch, then the pre-release (a release ranks above its
// pre-releases), then the build: negative, zero or positive.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct PlatformEntry {
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

// One release as the feed describes it.
struct Release {
  std::string version;
  SemanticVersion parsed;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // The per-platform entries, or none when the release holds its one
  // entry at the top level (`direct`).
  std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
  std::optional<PlatformEntry> direct;
};

// A release JSON value read strictly: `version` a semantic version,
// `pub_date` an RFC 3339 date-time, `platforms` entries with `url` and
// `signature`, else both at the top level. Other members are ignored. The
// error is the description of what was wrong.
std::expected<Release, std::string> read_release(const json::Value& value);

// What the check offers.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
};

// "404 Not Found"; "<unknown status code>" after the number when the status
// has no standard reason phrase.
std::string status_text(long status);

class Updater {
 public:
  // Fails with kNoEndpoints when the settings name no feed.
  static std::expected<Updater, std::string> build(Settings settings);

  // Asks each feed in order: 204 means no update at once; a release not
  // newer than the running version means none; else the update for this
  // platform's entry. Fails with the description of the last fault.
  std::expected<std::optional<Update>, std::string> check(std::stop_token stop = {}) const;

  // The update's installer, downloaded whole (at most max_download_bytes)
  // and verified against its signature with the configured key; nothing is
  // handed out before the signature held.
  std::expected<std::string, std::string> download(const Update& update, std::stop_token stop = {}) const;

  const Settings& settings() const { return settings_; }

 private:
  explicit Updater(Settings settings);
  Settings settings_;
  std::shared_ptr<net::HttpClient> http_;
};

// The install step of the platform the program runs on.
class Installer {
 public:
  virtual ~Installer() = default;
  // Why this platform cannot install updates itself, asked right after the
  // check (before anything is saved or downloaded); none when it can.
  virtual std::optional<std::string> refusal() const = 0;
  // Hands over a verified installer; success means the program restarts.
  // `progress` hears where the install stands while it runs.
  virtual std::expected<void, std::string> install(std::string_view installer,
                                                   const platform::InstallProgress& progress) = 0;
};

inline constexpr std::string_view kLinuxRefusal =
    "this Linux build cannot install updates itself - install the new release from its package";

// The installer kind this build names ("deb" for the Debian package); none
// for a build that names none.
std::optional<std::string> build_installer_kind();

}  // namespace vantu::updater

namespace vantu::lib {

class AppHandle;

// Checks at start-up that this build can update itself, building the
// updater from the build's configuration; the error says why updates are
// unavailable (kNoEndpoints for a build that names no feed). The updater
// itself is built per command.
std::expected<void, std::string> register_updater(const AppHandle& app);
// The same with the given settings.
std::expected<void, std::string> register_updater(const updater::Settings& settings);

}  // namespace vantu::lib

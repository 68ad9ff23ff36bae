#include "app/settings/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "app/settings/json.h"
#include "app/settings/keychain.h"
#include "app/base/logging.h"
#include "core/base/paths.h"
#include "core/store/time.h"
#include "shared/base/unicode.h"

namespace vantu::settings {
namespace {

auto settings_log() { return logging::logger(logging::kSettingsTarget); }

// Files that could not be opened at start and that a save would destroy:
// this run never saves over them.
struct HeldFiles {
  std::mutex mutex;
  std::set<std::string> paths;
  std::set<std::string> logged;
  std::map<std::string, std::string> unsaved;  // per settings.json: why its last save wrote nothing
};

HeldFiles& held_files() {
  static auto* instance = new HeldFiles();
  return *instance;
}

void hold_file(const std::filesystem::path& path) {
  auto& held = held_files();
  std::lock_guard lock(held.mutex);
  held.paths.insert(path.string());
}

// Whether saves must leave `path` alone; logs that once per file.
bool is_held(const std::filesystem::path& path) {
  auto& held = held_files();
  std::lock_guard lock(held.mutex);
  if (!held.paths.contains(path.string())) return false;
  if (held.logged.insert(path.string()).second) {
    settings_log()->warn("settings: not saving over settings.json, which could not be opened at start");
  }
  return true;
}

void note_save(const std::filesystem::path& path, std::optional<std::string> reason) {
  auto& held = held_files();
  std::lock_guard lock(held.mutex);
  if (reason) {
    held.unsaved[path.string()] = fmt::format(
        "Changes to your settings cannot be saved ({}), so they last only until Vantu quits.", *reason);
  } else {
    held.unsaved.erase(path.string());
  }
}

// The "google-client-secret" entry's side of saves.
struct ClientSecret {
  std::mutex mutex;
  // Per settings.json: the secret the file held at load, until the entry
  // holds it; saves keep it in the file until then, so a secret that never
  // reaches the store is not lost with the next save.
  std::map<std::string, std::string> unmoved;
  // Set while saves hand the entry to another thread (hand_off_client_secret).
  std::weak_ptr<std::function<void()>> wake;
  bool pending = false;
  std::optional<std::string> wanted;  // the newest save's secret
  // The secret whose write or delete last failed there: not offered again.
  std::optional<std::optional<std::string>> refused;
};

ClientSecret& client_secret() {
  static auto* instance = new ClientSecret();
  return *instance;
}

enum class ReadOutcome { Text, Missing, Failed };

struct FileRead {
  ReadOutcome outcome = ReadOutcome::Failed;
  std::string text;
  std::string error;  // the system's text when Failed
  int error_number = 0;  // 0 when the bytes were read but are not UTF-8
  bool left_unread = false;  // not read at all: no file of ours to replace
};

// Through one descriptor: a link, a FIFO or device, another user's file or
// one past the bound is never read (a FIFO would hold the start for good,
// /dev/zero would read until memory ran out).
FileRead read_text_file(const std::filesystem::path& path) {
  auto bytes = paths::read_own_file(path, kMaxSettingsFileBytes);
  if (!bytes) {
    const std::error_code& why = bytes.error();
    if (why == std::errc::no_such_file_or_directory) return {ReadOutcome::Missing, {}, {}};
    if (why.category() == std::generic_category()) return {ReadOutcome::Failed, {}, why.message(), why.value()};
    std::string text = why == paths::too_large()
                           ? fmt::format("larger than {} bytes, more than any settings file holds", kMaxSettingsFileBytes)
                           : why.message();
    return {ReadOutcome::Failed, {}, std::move(text), -1, true};
  }
  if (!unicode::is_valid_utf8(*bytes)) {
    return {ReadOutcome::Failed, std::move(*bytes), "stream did not contain valid UTF-8", 0};
  }
  return {ReadOutcome::Text, std::move(*bytes), {}};
}

// Writes the copy of an unparsable file; why not on failure. Only the user
// reads it, and it may hold a secret of an older file: a file of ours.
std::optional<std::string> write_copy(const std::filesystem::path& path, std::string_view text) {
  if (auto written = paths::write_own_file(path, text); !written) return std::move(written.error());
  return std::nullopt;
}

std::string copy_name_seconds(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::to_string(std::max<std::int64_t>(seconds, 0));
}

// Replaces a value outside `allowed` by `fallback`, logging `line`.
void repair(std::string& value, std::span<const std::string_view> allowed, std::string_view fallback,
            const std::string& line) {
  if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return;
  settings_log()->warn(line);
  value = std::string(fallback);
}

void repair_list_defaults(Settings& s) {
  const Settings defaults;
  repair(s.default_grouping, kGroupings, "none",
         fmt::format("settings: unknown default_grouping '{}' - using none", s.default_grouping));
  auto field = [](std::string& value, std::span<const std::string_view> allowed, std::string_view name,
                  const std::string& fallback) {
    repair(value, allowed, fallback,
           fmt::format("settings: unknown {} '{}' - using the default", name, value));
  };
  field(s.default_priority, kPriorities, "default_priority", defaults.default_priority);
  field(s.default_status, kStatuses, "default_status", defaults.default_status);
  field(s.default_sort, kSorts, "default_sort", defaults.default_sort);
  field(s.default_maker, kMakers, "default_maker", defaults.default_maker);
  s.plan_window_hours = std::clamp<std::int64_t>(s.plan_window_hours, 1, 23);
}

}  // namespace

bool keeps_unopened_file(int error) { return error == EACCES || error == EPERM; }

std::optional<std::string> unsaved_changes_note(const std::filesystem::path& data_dir) {
  auto& held = held_files();
  std::lock_guard lock(held.mutex);
  auto found = held.unsaved.find((data_dir / kSettingsFile).string());
  if (found == held.unsaved.end()) return std::nullopt;
  return found->second;
}

LoadedSettings load_settings(const std::filesystem::path& data_dir, std::chrono::system_clock::time_point now) {
  const std::filesystem::path path = data_dir / kSettingsFile;
  constexpr std::string_view kOnDefaults =
      "so Vantu started on defaults - including the sync address, which means syncing is off.";
  LoadedSettings loaded{Settings::defaults(), std::nullopt};

  FileRead file = read_text_file(path);
  if (file.outcome == ReadOutcome::Failed) {
    loaded.warning = fmt::format(
        "Your settings file exists but could not be opened ({}), {} Nothing has been overwritten; fix the "
        "permissions on {} and restart.",
        file.error, kOnDefaults, path.string());
    // Bytes that are not UTF-8 are kept beside the file, so the first save
    // may replace it; an unreadable file is only kept by leaving it alone.
    bool kept = false;
    if (file.error_number == 0) {
      std::filesystem::path copy = path;
      copy.replace_extension(fmt::format("unreadable-{}.json", copy_name_seconds(now)));
      kept = !write_copy(copy, file.text).has_value();
    } else {
      kept = !file.left_unread && !keeps_unopened_file(file.error_number);
    }
    if (!kept) hold_file(path);
  } else if (file.outcome == ReadOutcome::Text) {
    if (auto parsed = parse_settings_json(file.text)) {
      loaded.settings = std::move(*parsed);
    } else {
      std::filesystem::path copy = path;
      copy.replace_extension(fmt::format("unreadable-{}.json", copy_name_seconds(now)));
      if (auto copy_error = write_copy(copy, file.text)) {
        loaded.warning = fmt::format(
            "Your settings file could not be read ({}), {} A copy could not be kept either ({}). Do not save "
            "settings until you have copied {} somewhere safe - saving will overwrite it.",
            parsed.error(), kOnDefaults, *copy_error, path.string());
      } else {
        loaded.warning =
            fmt::format("Your settings file could not be read ({}), {} The unreadable file was copied to {} first, "
                        "so nothing is lost.",
                        parsed.error(), kOnDefaults, copy.string());
      }
    }
  }
  if (loaded.warning) settings_log()->error("settings: {}", *loaded.warning);

  if (loaded.settings.google_client_secret) {
    auto& secret = settings::client_secret();
    std::lock_guard lock(secret.mutex);
    secret.unmoved[path.string()] = *loaded.settings.google_client_secret;
  } else {
    loaded.settings.google_client_secret = net::keychain_get(net::google_client_secret_entry());
  }
  repair_list_defaults(loaded.settings);
  return loaded;
}

}  // namespace vantu::settings

namespace vantu::lib {
namespace {

std::mutex& save_lock() {
  static std::mutex lock;
  return lock;
}

// Brings the entry in line with `wanted`: a text is written unless the
// entry holds it already, none deletes the entry unless its read at start
// failed (a locked keyring keeps its secret). False when the store refused.
bool align_client_secret(const std::optional<std::string>& wanted) {
  auto log = logging::logger(logging::kSettingsTarget);
  auto& entry = net::google_client_secret_entry();
  if (wanted) {
    if (net::keychain_holds(entry, *wanted)) return true;
    if (auto stored = net::keychain_set(entry, *wanted); !stored) {
      log->error("settings: google client secret not stored - {}", stored.error());
      return false;
    }
  } else if (!net::keychain_read_failed(entry)) {
    if (auto deleted = net::keychain_delete(entry); !deleted) {
      log->error("settings: google client secret not deleted - {}", deleted.error());
      return false;
    }
  }
  return true;
}

// The secret `path` must go on carrying: the one its file held at load,
// while the settings still hold it and the entry does not yet.
std::optional<std::string> unmoved_secret(const std::filesystem::path& path, const settings::Settings& settings) {
  auto& secret = settings::client_secret();
  std::optional<std::string> unmoved;
  {
    std::lock_guard lock(secret.mutex);
    auto it = secret.unmoved.find(path.string());
    if (it == secret.unmoved.end() || settings.google_client_secret != it->second) return std::nullopt;
    unmoved = it->second;
  }
  if (net::keychain_holds(net::google_client_secret_entry(), *unmoved)) return std::nullopt;
  return unmoved;
}

void forget_unmoved_secret(const std::filesystem::path& path) {
  auto& secret = settings::client_secret();
  std::lock_guard lock(secret.mutex);
  secret.unmoved.erase(path.string());
}

}  // namespace

std::shared_ptr<void> hand_off_client_secret(std::function<void()> wake) {
  auto handle = std::make_shared<std::function<void()>>(std::move(wake));
  auto& secret = settings::client_secret();
  std::lock_guard lock(secret.mutex);
  secret.wake = handle;
  secret.pending = false;
  secret.refused.reset();
  return handle;
}

bool store_saved_client_secret() {
  auto& secret = settings::client_secret();
  std::optional<std::string> wanted;
  {
    std::lock_guard lock(secret.mutex);
    if (!secret.pending) return false;
    secret.pending = false;
    if (secret.refused == secret.wanted) return false;
    wanted = secret.wanted;
  }
  // Held before the save that asked, which then wrote its file without it.
  if (wanted && net::keychain_holds(net::google_client_secret_entry(), *wanted)) return false;
  bool aligned = align_client_secret(wanted);
  std::lock_guard lock(secret.mutex);
  if (!aligned) {
    secret.refused = wanted;
    return false;
  }
  secret.refused.reset();
  if (!wanted) return false;
  return std::ranges::any_of(secret.unmoved, [&](const auto& file) { return file.second == *wanted; });
}

void save_settings(const std::filesystem::path& data_dir, const settings::Settings& settings) {
  auto log = logging::logger(logging::kSettingsTarget);
  store::set_timezone(settings.timezone ? std::optional<std::string_view>(*settings.timezone) : std::nullopt);
  const std::filesystem::path path = data_dir / settings::kSettingsFile;
  if (settings::is_held(path)) {
    settings::note_save(path, "settings.json could not be opened at start and is left as it was");
    return;
  }

  std::lock_guard lock(save_lock());
  // The window's own thread saves too, and a write to a keyring that is
  // locked, or not made yet, waits for the desktop's prompt: where another
  // thread takes the entry, the save only tells it what to store.
  std::shared_ptr<std::function<void()>> wake;
  {
    auto& secret = settings::client_secret();
    std::lock_guard hand_off(secret.mutex);
    wake = secret.wake.lock();
    if (wake) {
      secret.pending = true;
      secret.wanted = settings.google_client_secret;
    }
  }
  if (wake) {
    (*wake)();
  } else {
    (void)align_client_secret(settings.google_client_secret);
  }

  auto unmoved = unmoved_secret(path, settings);
  std::string text;
  try {
    text = settings::settings_file_text(settings, unmoved);
  } catch (const std::exception& e) {
    log->error("settings serialize failed: {}", e.what());
    settings::note_save(path, e.what());
    return;
  }
  if (auto written = paths::write_own_file(path, text); !written) {
    log->error("settings.json write failed: {}", written.error());
    settings::note_save(path, written.error());
  } else {
    settings::note_save(path, std::nullopt);
    if (!unmoved) forget_unmoved_secret(path);
  }
}

}  // namespace vantu::lib

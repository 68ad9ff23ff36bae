#include "app/integrations/exports.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "app/base/platform/dialogs.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/runtime.h"
#include "app/accounts/service_client.h"
#include "core/base/ids.h"
#include "core/base/paths.h"
#include "shared/base/json.h"
#include "shared/base/unicode.h"

namespace vantu::lib {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotComplete = "The account export did not finish as a complete JSON document. Please retry.";

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

std::atomic<std::string (*)()> temporary_id_call{nullptr};

// Owns a descriptor until the scope ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string new_temporary_id() {
  auto* make = temporary_id_call.load();
  return make ? make() : ids::new_ulid();
}

void set_temporary_id_for_testing(std::string (*make)()) { temporary_id_call.store(make); }

std::expected<void, std::string> write_export_file(const fs::path& destination, std::string_view temporary_name,
                                                   std::string_view text) {
  const fs::path folder = destination.parent_path();
  const std::string temporary(temporary_name);
  const std::string name = destination.filename().string();
  auto cannot_write = [&](int error) {
    return std::unexpected(fmt::format("could not write {}: {}", (folder / temporary).string(), errno_text(error)));
  };
  // Both names are taken in the one folder held open, so the rename lands
  // where the temporary was made.
  const Descriptor dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return cannot_write(errno);
  const int fd = ::openat(dir.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return cannot_write(errno);  // what stands there is not ours to remove
  int error = paths::write_all(fd, text);
  // A write's error may show only at the flush (a network folder, a full disk).
  if (error == 0) error = paths::sync_to_disk(fd);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlinkat(dir.fd, temporary.c_str(), 0);
    return cannot_write(error);
  }
  if (::renameat(dir.fd, temporary.c_str(), dir.fd, name.c_str()) != 0) {
    error = errno;
    ::unlinkat(dir.fd, temporary.c_str(), 0);
    return std::unexpected(fmt::format("could not replace {}: {}", destination.string(), errno_text(error)));
  }
  if (const int code = paths::sync_to_disk(dir.fd); code != 0) {
    logging::logger(logging::kLibTarget)
        ->warn("{} was saved, but its folder could not be flushed to the disk ({}): a power cut may still undo the "
               "save",
               destination.string(), errno_text(code));
  }
  return {};
}

std::expected<fs::path, std::string> check_export_destination(std::string_view destination,
                                                              std::string_view extension) {
  fs::path path{std::string(destination)};
  if (!path.is_absolute()) return std::unexpected(std::string("Destination must be an absolute path"));
  for (const fs::path& part : path) {
    if (part == "..") return std::unexpected(std::string("Destination must not contain '..'"));
  }
  std::string found = path.extension().native();
  if (found.size() < 2 || !unicode::is_valid_utf8(found) || !ascii_iequal(found.substr(1), extension)) {
    return std::unexpected(fmt::format("Destination must be a .{} file", extension));
  }
  fs::path parent = path.parent_path();
  if (parent.empty()) return std::unexpected(std::string("Destination has no parent directory"));
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) return std::unexpected(std::string("Destination folder does not exist"));
  return path;
}

std::expected<void, std::string> check_account_export(std::string_view text, std::string_view uid) {
  if (!unicode::trim_start(text).starts_with('{')) {
    return std::unexpected(std::string("The account export is not a complete JSON document."));
  }
  auto parsed = json::parse_prefix(text);
  if (!parsed || !parsed->first.is_object()) return std::unexpected(std::string(kNotComplete));
  std::string_view rest = text.substr(parsed->second);
  if (rest.find_first_not_of(" \t\n\r") != std::string_view::npos) return std::unexpected(std::string(kNotComplete));
  const json::Node* user = parsed->first.find("user_id");
  if (!user || !user->is_string()) return std::unexpected(std::string(kNotComplete));
  if (user->as_string() != uid) return std::unexpected(std::string("The account export belongs to another account."));
  return {};
}

std::expected<void, std::string> write_account_export(const fs::path& destination, std::string_view text,
                                                      std::string_view uid) {
  if (auto checked = check_account_export(text, uid); !checked) return checked;
  fs::path parent = destination.parent_path();
  if (parent.empty()) return std::unexpected(std::string("The export destination has no parent directory."));
  return write_export_file(destination, fmt::format(".vantu-export-{}.tmp", new_temporary_id()), text);
}

std::expected<std::string, std::string> download_account_export(AuthCoordinator& auth,
                                                                const sync_loop::ServiceClient& client) {
  if (!sync_loop::account_unchanged(auth, client)) {
    return std::unexpected(std::string("The account changed while preparing this export."));
  }
  if (!client.owner_uid) return std::unexpected(std::string("Sign in to export account data."));
  std::string base = client.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto text = sync_loop::get_json(client, base + "/account/export", kMaxAccountExportBytes);
  if (!text) return text;
  if (!sync_loop::account_unchanged(auth, client)) {
    return std::unexpected(std::string("The account changed while downloading this export."));
  }
  if (auto checked = check_account_export(*text, *client.owner_uid); !checked) {
    return std::unexpected(checked.error());
  }
  return text;
}

std::expected<std::string, std::string> export_account_job(BlockingPool& pool, AuthCoordinator& auth,
                                                           const sync_loop::ServiceClient& client) {
  return pool.run([&] { return download_account_export(auth, client); });
}

std::expected<std::optional<fs::path>, std::string> choose_unsent_changes_file(const AppHandle& app) {
  platform::FileDialog dialog;
  dialog.file_name = std::string(kUnsentChangesFileName);
  dialog.filters = {{"JSON", {"json"}}};
  return app.runtime().blocking.run(
      [dialogs = app.platform().dialogs, dialog = std::move(dialog)] { return platform::ask_save_path(*dialogs, dialog); });
}

}  // namespace vantu::lib

/*
 * Names, makes and prunes numbered copies that sit beside a file. A new copy is compared with the
 * original by size and then by content, and its path is returned only when both agree. Pruning is
 * a separate call that recognises copies by name alone, orders them by the number in the name and
 * not by file times, and gives up quietly when the folder cannot be listed.
 */
#include "app/integrations/backup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/integrations/read_text.h"
#include "shared/base/unicode.h"

namespace vantu::mcp_install {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBackupInfix = ".vantu-backup.";

// The number after the prefix: digits, one leading "+" allowed, u64 only.
std::optional<std::uint64_t> backup_number(std::string_view tail) {
  // from_chars accepts no plus sign, so one is removed by hand: "+5" gives 5, while "++5" and a
  // lone "+" give nothing.
  if (tail.starts_with('+')) tail.remove_prefix(1);
  if (tail.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
  // The whole tail must be used up, so "5x" is refused, and so is a number too large for 64 bits.
  if (ec != std::errc() || end != tail.data() + tail.size()) return std::nullopt;
  return n;
}

}  // namespace

fs::path backup_path_for(const fs::path& file, std::uint64_t seconds) {
  std::string extension = file.extension().string();
  // extension() includes its dot and replace_extension adds one, so it is dropped here:
  // "config.toml" at 42 becomes "config.toml.vantu-backup.42".
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !unicode::is_valid_utf8(extension)) extension = "bak";
  fs::path backup = file;
  backup.replace_extension(fmt::format("{}{}{}", extension, kBackupInfix, seconds));
  return backup;
}

std::expected<fs::path, std::string> make_verified_backup(const fs::path& file) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A negative time would turn into a huge number in the unsigned cast below and make this backup
  // look like the newest.
  if (since_epoch.count() < 0) return std::unexpected(std::string("the system clock is set before 1970"));
  auto seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  fs::path backup = backup_path_for(file, seconds);

  std::error_code ec;
  fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(backup, fs::status(file, ec).permissions(), ec);
  if (ec) return std::unexpected(fmt::format("could not back up {}: {}", file.string(), ec.message()));

  // Sizes are compared first, so a copy of the wrong length is reported without reading either
  // file into memory.
  auto original_size = fs::file_size(file, ec);
  if (ec) return std::unexpected(ec.message());
  auto backup_size = fs::file_size(backup, ec);
  if (ec) return std::unexpected(ec.message());
  if (original_size != backup_size) {
    return std::unexpected(fmt::format("backup verification failed: {} is {} bytes, original is {}", backup.string(),
                                       backup_size, original_size));
  }
  auto original = read_file_bytes(file);
  if (!original) return std::unexpected(original.error());
  auto copy = read_file_bytes(backup);
  if (!copy) return std::unexpected(copy.error());
  if (*original != *copy) {
    fs::remove(backup, ec);
    return std::unexpected(fmt::format(
        "backup verification failed: {} does not match {} byte for byte - most likely the original changed while it "
        "was being copied. Nothing was written.",
        backup.string(), file.string()));
  }
  return backup;
}

void prune_backups(const fs::path& file) {
  fs::path folder = file.parent_path();
  std::string name = file.filename().string();
  if (name.empty() || !unicode::is_valid_utf8(name)) return;
  // A bare file name has an empty parent, which stands for the current folder.
  if (folder.empty()) folder = ".";
  const std::string prefix = name + std::string(kBackupInfix);

  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  std::vector<std::pair<std::uint64_t, fs::path>> backups;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return;
    std::string entry_name = entries->path().filename().string();
    // A name no longer than the prefix has no tail and so no number to sort by.
    if (!unicode::is_valid_utf8(entry_name) || entry_name.size() <= prefix.size() || !entry_name.starts_with(prefix)) {
      continue;
    }
    if (auto n = backup_number(std::string_view(entry_name).substr(prefix.size()))) backups.emplace_back(*n, entries->path());
  }
  if (backups.size() <= 3) return;
  // Sorted as numbers, because text order would place "9" above "1000". Equal numbers, such as "5"
  // and "+5", stay in the order the folder listed them.
  std::stable_sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Entries 0 to 2 are kept. The result of each removal is ignored, so one that cannot be deleted
  // does not stop the others.
  for (std::size_t i = 3; i < backups.size(); ++i) fs::remove(backups[i].second, ec);
}

}  // namespace vantu::mcp_install

// The install step of the update on a system whose package installer takes
// the release: the verified download is recognised by its first bytes,
// written to a private temporary file and handed, by its path, to the
// platform's package installer. A build that names no installer kind, or a
// platform without that installer, refuses right after the check.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/diagnostics/updater.h"

namespace vantu::platform {
class PackageInstaller;
}

namespace vantu::updater {

inline constexpr std::string_view kInvalidFormat = "invalid updater binary format";

// Whether `bytes` open as a package of `kind`: for "deb" an ar archive
// whose first member is "debian-binary". No other kind is known here.
bool is_package(std::string_view bytes, std::string_view kind);

// A file only its user can read or write (0600), alone in a folder only its
// user can enter (0700), under the runtime folder (else the temporary one);
// both are removed when it is dropped.
class PrivateFile {
 public:
  static std::expected<PrivateFile, std::string> write(std::string_view bytes, std::string_view name);
  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&&) = delete;
  ~PrivateFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The install step for this build: the refusing one (kLinuxRefusal) unless
// `kind` is named and `system` installs that kind.
std::unique_ptr<Installer> platform_installer(const std::optional<std::string>& kind,
                                              std::shared_ptr<platform::PackageInstaller> system);

}  // namespace vantu::updater

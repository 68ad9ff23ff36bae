/*
 * Chooses once, from the build's installer kind, between a step that refuses every install and one
 * that works through the system's package installer. The working step checks the package's first
 * bytes, writes it to a private file and passes on the path. That file lives only as long as the
 * install call, so the system installer must be done with the path when it returns.
 */
#include "app/diagnostics/updater_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/base/paths.h"

#include "app/base/platform/package_installer.h"

namespace vantu::updater {
namespace fs = std::filesystem;
namespace {

// Reads errno, so call it before anything else can overwrite the failed call's value.
std::string errno_text() { return std::error_code(errno, std::system_category()).message(); }

class RefusingInstaller final : public Installer {
 public:
  std::optional<std::string> refusal() const override { return std::string(kLinuxRefusal); }
  std::expected<void, std::string> install(std::string_view, const platform::InstallProgress&) override {
    return std::unexpected(std::string(kLinuxRefusal));
  }
};

class PackageStep final : public Installer {
 public:
  PackageStep(std::string kind, std::shared_ptr<platform::PackageInstaller> system)
      : kind_(std::move(kind)), system_(std::move(system)) {}

  std::optional<std::string> refusal() const override { return std::nullopt; }

  std::expected<void, std::string> install(std::string_view package, const platform::InstallProgress& progress) override {
    // The system installer never sees a file that is not its kind.
    if (!is_package(package, kind_)) return std::unexpected(std::string(kInvalidFormat));
    auto file = PrivateFile::write(package, fmt::format("vantu-update.{}", kind_));
    if (!file) return std::unexpected(std::move(file.error()));
    return system_->install(file->path(), progress);
  }

 private:
  std::string kind_;
  std::shared_ptr<platform::PackageInstaller> system_;
};

fs::path private_base() {
  // The first absolute path wins; an unset, empty or relative value such as "tmp" is passed over.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return value;
  }
  return "/tmp";
}

}  // namespace

bool is_package(std::string_view bytes, std::string_view kind) {
  // The ar magic, then the first member's 16-byte name field.
  if (kind == "deb") return bytes.starts_with("!<arch>\ndebian-binary   ") || bytes.starts_with("!<arch>\ndebian-binary/  ");
  return false;
}

std::expected<PrivateFile, std::string> PrivateFile::write(std::string_view bytes, std::string_view name) {
  // mkdtemp replaces the six X's in this buffer, so afterwards `folder` holds the real name.
  std::string folder = (private_base() / "vantu-update-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return std::unexpected(fmt::format("could not make a private folder: {}", errno_text()));
  // Owns the path before the write, so a failed write still removes the folder on return.
  PrivateFile file(fs::path(folder) / name);
  if (auto written = paths::write_own_file(file.path_, bytes); !written) {
    return std::unexpected(fmt::format("could not write the update: {}", written.error()));
  }
  return file;
}

// A moved-from path may keep its text; clearing it stops the old object from deleting the new
// owner's file.
PrivateFile::PrivateFile(PrivateFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

PrivateFile::~PrivateFile() {
  if (path_.empty()) return;
  std::error_code ec;
  // The file goes first, because the folder can only be removed once empty. Errors are ignored.
  fs::remove(path_, ec);
  fs::remove(path_.parent_path(), ec);
}

std::unique_ptr<Installer> platform_installer(const std::optional<std::string>& kind,
                                              std::shared_ptr<platform::PackageInstaller> system) {
  // The null test must precede the kind() call.
  if (!kind || !system || system->kind() != *kind) return std::make_unique<RefusingInstaller>();
  return std::make_unique<PackageStep>(*kind, std::move(system));
}

}  // namespace vantu::updater

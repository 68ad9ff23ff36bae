// The system's package installer: it takes a package file, asks the user
// for the right to install (the desktop's privilege prompt) and installs
// it. The update install hands it a package only once its signature held
// and its format is this installer's; nothing here looks inside the file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantu::platform {

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // The package format it installs, as update feeds name it ("deb").
  virtual std::string_view kind() const = 0;
  // Installs the package file at the absolute path `package` and waits for
  // the installer's end; the error is why nothing was installed, in one
  // sentence for the user.
  virtual std::expected<void, std::string> install(const std::filesystem::path& package) = 0;
};

}  // namespace vantu::platform

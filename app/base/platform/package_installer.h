// The system's package installer: it takes a package file, asks the user
// for the right to install (the desktop's privilege prompt) and installs
// it. The update install hands it a package only once its signature held
// and its format is this installer's; nothing here looks inside the file.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vantu::platform {

// Where an install stands, as the user sees it: the desktop is asking for
// the right to install (its password prompt may be up), then that right is
// given and the package goes in.
enum class InstallStage { Asking, Installing };
using InstallProgress = std::function<void(InstallStage)>;

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // The package format it installs, as update feeds name it ("deb").
  virtual std::string_view kind() const = 0;
  // Installs the package file at the absolute path `package` and waits for
  // the installer's end; the error is why nothing was installed, in one
  // sentence for the user. `progress` hears Asking before the prompt, then
  // Installing once, when the user has given the right (never after a
  // dismissed or refused prompt), on the installing thread.
  virtual std::expected<void, std::string> install(const std::filesystem::path& package,
                                                   const InstallProgress& progress) = 0;
};

}  // namespace vantu::platform

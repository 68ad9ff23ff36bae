// The Debian package installer behind the desktop's privilege prompt:
// pkexec runs apt-get on exactly the one package file, so apt resolves the
// new release's dependencies as a user's own `apt-get install ./file.deb`
// would. No shell stands between: the path is one argument of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/base/platform/package_installer.h"

namespace vantu::platform::linux_desktop {

struct AptInstallerOptions {
  std::filesystem::path pkexec = "/usr/bin/pkexec";
  std::filesystem::path apt_get = "/usr/bin/apt-get";
  // The user may take a while at the prompt; apt-get a while more.
  std::chrono::seconds limit{30 * 60};
};

inline constexpr std::string_view kNoPkexec =
    "pkexec is not installed, so Vantu cannot ask for the right to install the update";
inline constexpr std::string_view kPromptDismissed = "the request to install the update was dismissed";

// Runs `pkexec <apt_get> install --yes <package>`. pkexec becomes apt-get
// in the same process once the user is authenticated, which is when
// Installing is reported. Failures: kNoPkexec, kPromptDismissed
// (pkexec's 126), "the right to install the update was refused: <pkexec's
// first line>" (127), apt-get's first "E: " line, else "apt-get ended with
// exit code <n>"; "the installer did not finish in 30 minutes" past the limit.
std::shared_ptr<PackageInstaller> make_apt_installer(AptInstallerOptions options = {});

}  // namespace vantu::platform::linux_desktop

// A package installer that installs nothing: it records each package it is
// handed as the file stood at that moment (its bytes, its permissions and
// its folder's), and fails with a scripted text (`fail("install", ...)`).
// It reports Asking, then Installing only when it succeeds, as a prompt
// that was answered would.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/fake/calls.h"
#include "app/base/platform/package_installer.h"

namespace vantu::platform::fake {

struct HandedPackage {
  std::filesystem::path path;
  std::string bytes;
  std::filesystem::perms file_perms = std::filesystem::perms::unknown;
  std::filesystem::perms folder_perms = std::filesystem::perms::unknown;
};

class PackageInstaller final : public platform::PackageInstaller, public Calls {
 public:
  std::string_view kind() const override { return "deb"; }
  // Records "install <path>".
  std::expected<void, std::string> install(const std::filesystem::path& package,
                                           const InstallProgress& progress) override;
  std::vector<HandedPackage> handed() const;

 private:
  mutable std::mutex mutex_;
  std::vector<HandedPackage> handed_;
};

}  // namespace vantu::platform::fake

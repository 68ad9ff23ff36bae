#include "app/platform/fake/package_installer.h"

#include <fstream>
#include <iterator>

namespace vantu::platform::fake {

std::expected<void, std::string> PackageInstaller::install(const std::filesystem::path& package,
                                                           const InstallProgress& progress) {
  HandedPackage handed{package, {}, {}, {}};
  std::ifstream in(package, std::ios::binary);
  handed.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::error_code ec;
  handed.file_perms = std::filesystem::symlink_status(package, ec).permissions();
  handed.folder_perms = std::filesystem::status(package.parent_path(), ec).permissions();
  {
    std::lock_guard lock(mutex_);
    handed_.push_back(std::move(handed));
  }
  if (progress) progress(InstallStage::Asking);
  if (auto failure = record("install", "install " + package.string())) return std::unexpected(*failure);
  if (progress) progress(InstallStage::Installing);
  return {};
}

std::vector<HandedPackage> PackageInstaller::handed() const {
  std::lock_guard lock(mutex_);
  return handed_;
}

}  // namespace vantu::platform::fake

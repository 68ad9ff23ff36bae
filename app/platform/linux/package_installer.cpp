#include "app/platform/linux/package_installer.h"

#include <fstream>

#include <fmt/format.h>

#include "app/base/platform/child_process.h"

namespace vantu::platform::linux_desktop {
namespace {

// The first line of `text` that starts with `prefix` (without it), or with
// an empty prefix the first non-blank line; empty when there is none.
std::string first_line(std::string_view text, std::string_view prefix) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty() && line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
  }
  return {};
}

// The name the kernel gives process `pid` (its program file's name, cut to
// 15 bytes); empty once it has gone. Readable whoever owns the process.
std::string process_name(int pid) {
  std::ifstream in(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(in, name);
  return name;
}

class AptInstaller final : public PackageInstaller {
 public:
  explicit AptInstaller(AptInstallerOptions options) : options_(std::move(options)) {}

  std::string_view kind() const override { return "deb"; }

  std::expected<void, std::string> install(const std::filesystem::path& package,
                                           const InstallProgress& progress) override {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(options_.pkexec, ec)) return std::unexpected(std::string(kNoPkexec));
    ChildRequest request;
    request.program = options_.pkexec;
    request.args = {options_.apt_get.string(), "install", "--yes", package.string()};
    request.limit = options_.limit;
    request.poll = std::chrono::milliseconds(250);
    // pkexec runs apt-get by replacing itself, and only after the user has
    // answered its prompt: the child taking apt-get's name is that moment.
    const std::string apt_name = options_.apt_get.filename().string().substr(0, 15);
    bool authorized = false;
    request.watch = [&](int pid) {
      if (authorized || process_name(pid) != apt_name) return;
      authorized = true;
      if (progress) progress(InstallStage::Installing);
    };
    if (progress) progress(InstallStage::Asking);
    auto ran = run_child(request);
    // apt-get may have come and gone between two looks.
    if (ran && ran->exit_code == 0 && !authorized && progress) progress(InstallStage::Installing);
    if (!ran) {
      if (ran.error().kind == ChildFailure::Kind::TimedOut) {
        return std::unexpected(fmt::format("the installer did not finish in {} minutes", options_.limit.count() / 60));
      }
      return std::unexpected(fmt::format("could not run pkexec: {}", ran.error().text));
    }
    switch (ran->exit_code) {
      case 0: return {};
      case 126: return std::unexpected(std::string(kPromptDismissed));
      case 127: {
        std::string why = first_line(ran->err, "");
        return std::unexpected(why.empty() ? std::string("the right to install the update was refused")
                                           : fmt::format("the right to install the update was refused: {}", why));
      }
      case -1: return std::unexpected(std::string("the installer was stopped before it finished"));
      default: break;
    }
    if (std::string error = first_line(ran->err, "E: "); !error.empty()) return std::unexpected(error);
    return std::unexpected(fmt::format("apt-get ended with exit code {}", ran->exit_code));
  }

 private:
  AptInstallerOptions options_;
};

}  // namespace

std::shared_ptr<PackageInstaller> make_apt_installer(AptInstallerOptions options) {
  return std::make_shared<AptInstaller>(std::move(options));
}

}  // namespace vantu::platform::linux_desktop

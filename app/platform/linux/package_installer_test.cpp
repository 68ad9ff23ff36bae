#include "app/platform/linux/package_installer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/integrations/test_fakes.h"

namespace vantu::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using mcp_install::test_fakes::write_script;

// A pkexec that writes each argument on a line of its own, then answers
// what the test scripted: `status` and, on standard error, `err`.
struct FakePkexec : ::testing::Test {
  testing::TempDir dir;
  fs::path log = dir.path() / "args";
  AptInstallerOptions options;

  void SetUp() override { answers(0, ""); }
  void answers(int status, const std::string& err) {
    options.pkexec = write_script(dir.path() / "pkexec", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                                             log.string() + "'; done\nprintf '%s' '" + err +
                                                             "' >&2\nexit " + std::to_string(status));
  }
  std::string args() { return testing::slurp(log); }
  // The stages an install reported, in order.
  std::vector<InstallStage> stages;
  InstallProgress progress = [this](InstallStage stage) { stages.push_back(stage); };
};

TEST_F(FakePkexec, RunsAptGetOnExactlyThePackageWithNoShellBetween) {
  // A name a shell would act on reaches apt-get as the one argument it is.
  const fs::path package = dir.path() / "a b;$(touch pwned)`id`.deb";
  ASSERT_TRUE(make_apt_installer(options)->install(package, progress));
  EXPECT_EQ(args(), "/usr/bin/apt-get\ninstall\n--yes\n" + package.string() + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(FakePkexec, EachFailureIsOneSentence) {
  struct Case {
    int status;
    std::string err;
    std::string text;
  };
  for (const Case& c : {
           Case{126, "Error executing command as another user: Request dismissed\n", std::string(kPromptDismissed)},
           Case{127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
                "the right to install the update was refused: Error executing command as another user: Not authorized"},
           Case{100, "W: Some warning\nE: Unable to correct problems, you have held broken packages.\nE: other\n",
                "Unable to correct problems, you have held broken packages."},
           Case{1, "nothing useful\n", "apt-get ended with exit code 1"},
       }) {
    answers(c.status, c.err);
    stages.clear();
    auto installed = make_apt_installer(options)->install("/tmp/x.deb", progress);
    ASSERT_FALSE(installed) << c.status;
    EXPECT_EQ(installed.error(), c.text) << c.status;
    // pkexec never became apt-get: no right was given.
    EXPECT_EQ(stages, std::vector<InstallStage>{InstallStage::Asking}) << c.status;
  }
  options.pkexec = dir.path() / "no-such-pkexec";
  EXPECT_EQ(make_apt_installer(options)->install("/tmp/x.deb", progress).error(), kNoPkexec);
  EXPECT_EQ(make_apt_installer(options)->kind(), "deb");
}

// pkexec as the real one behaves: it answers the prompt (here: writes a
// mark), then replaces itself with apt-get in the same process. The fake
// apt-get runs until the test has heard Installing, so the look at the
// process cannot miss it, and gives up after a few seconds.
TEST_F(FakePkexec, InstallingIsReportedOnceTheUserHasGivenTheRight) {
  const fs::path answered = dir.path() / "answered";
  const fs::path heard = dir.path() / "heard";
  options.apt_get = write_script(dir.path() / "apt-get", "i=0\nwhile [ ! -e '" + heard.string() +
                                                             "' ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
                                                             "[ -e '" + heard.string() + "' ]");
  options.pkexec = write_script(dir.path() / "pkexec", "sleep 0.3\n: > '" + answered.string() + "'\nexec \"$@\"");
  std::vector<bool> answered_when_heard;
  InstallProgress watch = [&](InstallStage stage) {
    stages.push_back(stage);
    answered_when_heard.push_back(fs::exists(answered));
    if (stage == InstallStage::Installing) std::ofstream(heard).put('\n');
  };
  auto installed = make_apt_installer(options)->install("/tmp/x.deb", watch);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(stages, (std::vector<InstallStage>{InstallStage::Asking, InstallStage::Installing}));
  EXPECT_EQ(answered_when_heard, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace vantu::platform::linux_desktop

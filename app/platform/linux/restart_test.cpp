#include "app/base/platform/restart.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/integrations/test_fakes.h"

namespace vantu::platform {
namespace {

namespace fs = std::filesystem;

// The program that ends with the restart code holds a lock, as the
// single-instance claim does; the program started again must find it free,
// so it starts only once the old one has ended and holds none of its
// descriptors.
TEST(RestartAfterExit, TheProgramStartsAgainOnceTheOldOneHasEnded) {
  testing::TempDir dir;
  const fs::path lock = dir.path() / "instance.lock";
  const fs::path marker = dir.path() / "started";
  const fs::path program = mcp_install::test_fakes::write_script(
      dir.path() / "new program",
      "if flock -n '" + lock.string() + "' true; then r=free; else r=held; fi\necho \"$r $#\" > '" +
          marker.string() + ".part'\nmv '" + marker.string() + ".part' '" + marker.string() + "'");

  const pid_t old_program = ::fork();
  ASSERT_GE(old_program, 0);
  if (old_program == 0) {
    int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0600);  // not close-on-exec, like any inherited descriptor
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    start_again_after_exit(program);
    ::usleep(300'000);  // the new program must not start while this one runs
    ::_exit(75);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(old_program, &status, 0), old_program);
  EXPECT_EQ(WEXITSTATUS(status), 75);
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(marker)) << "the program was not started again";
  EXPECT_EQ(testing::slurp(marker), "free 0\n");
}

}  // namespace
}  // namespace vantu::platform

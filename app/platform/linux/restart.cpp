#include "app/base/platform/restart.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace vantu::platform {

void start_again_after_exit(const std::filesystem::path& program) {
  // Everything the waiter needs is made before the fork: after it, in a
  // copy of a process with many threads, only async-signal-safe calls.
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  const pid_t parent = ::getpid();
  const pid_t waiter = ::fork();
  if (waiter != 0) return;  // the parent goes on to end; a failed fork restarts nothing
  ::setsid();
  // None of the old program's descriptors (its instance claim among them)
  // may outlive it in the new one.
  ::syscall(SYS_close_range, 3U, UINT_MAX, 0U);
  const timespec pause{0, 50'000'000};
  // Once the old process has ended, the waiter has a new parent.
  while (::getppid() == parent) ::nanosleep(&pause, nullptr);
  ::execv(argv[0], argv);
  ::_exit(127);
}

}  // namespace vantu::platform

// Starting the program again once this process has ended, for the restart
// after an update install: the new program must not meet the old one's
// single-instance claim, so it starts only after the old process is gone.
#pragma once

#include <filesystem>

namespace vantu::platform {

// Leaves behind a waiter that starts `program` (the executable's path as
// it was when this process started: an update replaces the file) with no
// arguments once this process has ended. Call it just before the process
// ends; if the waiter cannot be made, nothing restarts.
void start_again_after_exit(const std::filesystem::path& program);

}  // namespace vantu::platform

// Child processes on Linux: posix_spawn with standard input on /dev/null,
// the outputs on pipes drained by poll(2), the child in a process group of
// its own so that a kill at the limit takes its children with it.
#pragma once

#include <string>
#include <vector>

#include "app/base/platform/child_process.h"

namespace vantu::platform::linux_desktop {

// The environment a child gets: ours, with PATH replaced by `path` when one
// is given (and added when we have none). Entries are "NAME=value".
std::vector<std::string> child_environment(const std::optional<std::string>& path);

// `platform::run_child` on posix_spawn.
ChildOutcome spawn_and_wait(const ChildRequest& request);

}  // namespace vantu::platform::linux_desktop

// One running program per application-data folder on Linux: an flock on a
// lock file, and a unix socket the first process listens on, both in the
// user's runtime folder and named from a hash of the data folder, so a
// test's temporary folder never meets a running program.
#pragma once

#include <filesystem>
#include <memory>

#include "app/base/platform/main_thread.h"
#include "app/base/platform/single_instance.h"

namespace vantu::platform::linux_desktop {

// The guard for `data_dir`. Its files live in `runtime_dir` (default:
// `$XDG_RUNTIME_DIR`, else a 0700 folder of ours below the temporary
// folder); a folder that is not ours alone (0700, our uid) is refused and
// the guard then lets the process run. A second start connects, says
// "show" and ends; the first runs `on_second_start` through `main_thread`
// for each connection from a process of our own uid.
std::shared_ptr<SingleInstance> make_single_instance(const std::filesystem::path& data_dir,
                                                     std::shared_ptr<MainThread> main_thread,
                                                     std::filesystem::path runtime_dir = {});

// The files' common stem for `data_dir`: "vantu-" and 16 hex digits of the
// SHA-256 of the folder's path.
std::string single_instance_name(const std::filesystem::path& data_dir);

}  // namespace vantu::platform::linux_desktop

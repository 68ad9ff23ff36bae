// The desktop program's shell on Linux: the GTK desktop behind the program's
// DesktopShell seam. Before the windows are built it offers the GLib main
// thread and the one-instance guard of the application-data folder; build
// opens the display and creates the windows; page calls carry the program's
// handle into the dispatcher; SIGTERM and SIGINT, seen on a thread of their
// own, begin the end at once and end the loop as an exit.
#pragma once

#include <memory>

#include "app/shell/desktop_shell.h"

namespace vantu::platform::linux_shell {

std::unique_ptr<shell::DesktopShell> make_desktop_shell();

}  // namespace vantu::platform::linux_shell

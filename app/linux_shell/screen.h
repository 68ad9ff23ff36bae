// The screen and the clipboard on GTK 3 and GDK. GDK is touched on the GTK
// main thread only: a call from another thread posts its work there and
// waits for the answer (hold no lock meanwhile; the main thread never waits
// back). Reading the screen needs an X11 session; under Wayland capture
// fails and the clipboard may read empty while no window of ours has focus.
#pragma once

#include <memory>

#include "app/base/platform/clipboard.h"
#include "app/base/platform/screen_capture.h"

namespace vantu::platform::linux_desktop {

// The monitors from GDK (with its primary flag) and a monitor's picture read
// from the root window over its geometry.
std::shared_ptr<ScreenCapture> make_gdk_screen_capture();

// The CLIPBOARD selection's text and picture.
std::shared_ptr<Clipboard> make_gtk_clipboard();

}  // namespace vantu::platform::linux_desktop

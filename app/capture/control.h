// The two ways a capture is started or ended without the page: the global
// shortcut and the recording cap.
#pragma once

namespace vantu::lib {

class AppHandle;

// The shortcut was pressed: starts a capture, or ends the running one.
// Not built yet: does nothing.
void toggle_recording(const AppHandle& app);
// The recording reached its length cap: ends it as a shortcut press
// would. Not built yet: does nothing.
void on_recording_cap_reached(const AppHandle& app);

}  // namespace vantu::lib

#include "app/capture/control.h"

namespace vantu::lib {

void toggle_recording(const AppHandle&) {}

void on_recording_cap_reached(const AppHandle&) {}

}  // namespace vantu::lib

// The microphones of a Linux desktop through PortAudio: the input devices
// of its default host API. Linux has no switched-off endpoints to report,
// so every listed device is an "active" endpoint.
#pragma once

#include <memory>

#include "app/platform/audio_input.h"

namespace vantu::platform::linux_desktop {

std::shared_ptr<AudioInput> make_portaudio_input();

}  // namespace vantu::platform::linux_desktop

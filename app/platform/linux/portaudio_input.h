// The microphones of a Linux desktop through PortAudio: the devices of its
// default host API, each opened as up to two channels of 32-bit float at
// its default rate. Linux keeps no list of switched-off capture endpoints,
// so the endpoint list is always empty. The library's start a session ends
// with is kept for a second, so the microphone check and the recording that
// follows it start the library once.
#pragma once

#include <memory>

#include "app/base/platform/audio_input.h"

namespace vantu::platform::linux_desktop {

// The PortAudio body of the audio input interface.
std::shared_ptr<AudioInput> make_portaudio_input();

}  // namespace vantu::platform::linux_desktop

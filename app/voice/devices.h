// The microphone facts the settings page shows: device names and the
// message for microphones the system lists but keeps switched off.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/platform/audio_input.h"

namespace vantu::audio {

using InputDevice = platform::MicrophoneEndpoint;

// The names of the listed devices in order, skipping unreadable ones; an
// empty list when the host could not list them.
std::vector<std::string> collect_device_names(platform::AudioInput& input);

// The endpoints sorted by state ("active", "disabled", "unplugged",
// "not_present"), then by name byte by byte.
std::vector<InputDevice> sorted_endpoints(std::vector<InputDevice> endpoints);

// None when `endpoints` is empty or one is active; else the sentence naming
// the switched-off microphones (at most three names, then "and N more").
std::optional<std::string> describe_disabled_microphones(const std::vector<InputDevice>& endpoints);

}  // namespace vantu::audio

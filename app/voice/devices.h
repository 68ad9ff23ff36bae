// The microphone facts: the device names the settings page offers (the same
// names the `input_device` setting holds and the recorder matches), the
// check run before every recording, and the message for microphones the
// system lists but keeps switched off.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/base/platform/audio_input.h"

namespace vantu::audio {

using InputDevice = platform::MicrophoneEndpoint;

// Why a recording cannot start: one sentence for the user, and whether the
// microphone exists but is switched off (the page then offers the sound
// settings).
struct MicrophoneProblem {
  std::string message;
  bool switched_off = false;
};

// The names of the input-capable devices in the library's order, skipping
// unreadable ones; an empty list when the library could not list them.
std::vector<std::string> collect_device_names(platform::AudioInput& input);

// Every capture endpoint the system lists, in its order (none on a system
// that keeps no such list).
std::vector<InputDevice> list_microphone_endpoints(platform::AudioInput& input);

// Success when the chosen device `name` is offered, or, without a name,
// when there is a default input device; else the one sentence that tells
// the user what to do. Asks the library afresh on every call.
std::expected<void, MicrophoneProblem> ensure_microphone(platform::AudioInput& input,
                                                         const std::optional<std::string>& name);

// The endpoints sorted by state ("active", "disabled", "unplugged",
// "not_present"), then by name byte by byte.
std::vector<InputDevice> sorted_endpoints(std::vector<InputDevice> endpoints);

// None when `endpoints` is empty or one is active; else the sentence naming
// the switched-off microphones (at most three names, then "and N more").
std::optional<std::string> describe_disabled_microphones(const std::vector<InputDevice>& endpoints);

}  // namespace vantu::audio

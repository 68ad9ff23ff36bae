// The microphones the desktop offers: the input devices of the audio layer's
// default host, and every capture endpoint the system knows with its state.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vantu::platform {

// One capture endpoint; `state` is "active", "disabled", "unplugged" or
// "not_present".
struct MicrophoneEndpoint {
  std::string name;
  std::string state;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // The default host's input devices in the host's order; none for a device
  // whose name cannot be read. Fails with a text when the host cannot list.
  virtual std::expected<std::vector<std::optional<std::string>>, std::string> input_devices() = 0;
  // Every capture endpoint in every state; empty when the system cannot
  // enumerate them.
  virtual std::vector<MicrophoneEndpoint> microphone_endpoints() = 0;
};

}  // namespace vantu::platform

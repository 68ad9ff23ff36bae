#include "app/platform/linux/portaudio_input.h"

#include <mutex>

#include <portaudio.h>

namespace vantu::platform::linux_desktop {

namespace {

// PortAudio's set-up is process-wide and not thread-safe; every listing
// takes one lock and starts and ends the library around its reading, so a
// device plugged in meanwhile is seen by the next call.
std::mutex portaudio_mutex;

class PortAudioInput final : public AudioInput {
 public:
  std::expected<std::vector<std::optional<std::string>>, std::string> input_devices() override {
    std::lock_guard lock(portaudio_mutex);
    if (PaError error = Pa_Initialize(); error != paNoError) return std::unexpected(std::string(Pa_GetErrorText(error)));
    std::vector<std::optional<std::string>> names;
    PaHostApiIndex host = Pa_GetDefaultHostApi();
    const PaHostApiInfo* host_info = host >= 0 ? Pa_GetHostApiInfo(host) : nullptr;
    for (int i = 0; host_info && i < host_info->deviceCount; ++i) {
      const PaDeviceInfo* device = Pa_GetDeviceInfo(Pa_HostApiDeviceIndexToDeviceIndex(host, i));
      if (device == nullptr || device->maxInputChannels <= 0) continue;
      names.push_back(device->name ? std::optional<std::string>(device->name) : std::nullopt);
    }
    Pa_Terminate();
    if (host_info == nullptr) return std::unexpected(std::string("no default audio host"));
    return names;
  }

  std::vector<MicrophoneEndpoint> microphone_endpoints() override {
    std::vector<MicrophoneEndpoint> endpoints;
    auto devices = input_devices();
    if (!devices) return endpoints;
    for (auto& name : *devices) {
      bool blank = !name || name->find_first_not_of(" \t\r\n") == std::string::npos;
      endpoints.push_back({blank ? std::string("Unnamed microphone") : std::move(*name), "active"});
    }
    return endpoints;
  }
};

}  // namespace

std::shared_ptr<AudioInput> make_portaudio_input() { return std::make_shared<PortAudioInput>(); }

}  // namespace vantu::platform::linux_desktop

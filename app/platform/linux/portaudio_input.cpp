#include "app/platform/linux/portaudio_input.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <portaudio.h>

namespace vantu::platform::linux_desktop {

namespace {

// PortAudio's start and end are process-wide and not thread-safe, and its
// device list is the snapshot taken when it starts. Every session starts it
// afresh (so a microphone plugged in meanwhile is seen, unless a stream
// keeps the library running or a session ended within the linger below) and
// every call outside the stream callbacks holds this lock. Recursive: a
// stream released inside its session takes it again.
std::recursive_mutex portaudio_mutex;

// A start of the library probes every ALSA device, tens to hundreds of
// milliseconds. The microphone check and the recording that follows it at
// once would start it twice, delaying the stream by one start: so the start
// a session ends with is kept this long for the next session to take over,
// then ended by a thread of its own.
constexpr std::chrono::milliseconds kLinger{1000};

class Linger {
 public:
  ~Linger() {
    std::unique_lock lock(portaudio_mutex);
    stopping_ = true;
    changed_.notify_all();
    lock.unlock();
    if (reaper_.joinable()) reaper_.join();
    lock.lock();
    if (held_) Pa_Terminate();
    held_ = false;
  }

  // Takes over the kept start when there is one; call with the lock held.
  bool take() {
    if (!held_) return false;
    held_ = false;
    changed_.notify_all();
    return true;
  }

  // Keeps a session's start for kLinger; call with the lock held.
  void keep() {
    if (held_ || stopping_) {
      Pa_Terminate();
      return;
    }
    held_ = true;
    until_ = std::chrono::steady_clock::now() + kLinger;
    if (!reaper_.joinable()) reaper_ = std::thread([this] { reap(); });
    changed_.notify_all();
  }

 private:
  void reap() {
    std::unique_lock lock(portaudio_mutex);
    while (!stopping_) {
      if (!held_) {
        changed_.wait(lock);
      } else if (std::chrono::steady_clock::now() >= until_) {
        Pa_Terminate();
        held_ = false;
      } else {
        changed_.wait_until(lock, until_);
      }
    }
  }

  // All under portaudio_mutex.
  bool held_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point until_{};
  std::condition_variable_any changed_;
  std::thread reaper_;
};

std::string error_text(PaError error) { return Pa_GetErrorText(error); }

class PortAudioStream final : public InputStream {
 public:
  PortAudioStream(InputCallbacks callbacks, std::uint16_t channels)
      : callbacks_(std::move(callbacks)), channels_(channels) {}

  // Opens the stream; holds a start of the library of its own.
  std::expected<void, std::string> open(PaDeviceIndex device, const InputConfig& config) {
    if (PaError error = Pa_Initialize(); error != paNoError) return std::unexpected(error_text(error));
    initialised_ = true;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = config.channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info ? info->defaultLowInputLatency : 0.0;
    PaError error = Pa_OpenStream(&stream_, &params, nullptr, config.rate, paFramesPerBufferUnspecified, paNoFlag,
                                  &PortAudioStream::on_block, this);
    if (error != paNoError) {
      stream_ = nullptr;
      return std::unexpected(error_text(error));
    }
    Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::on_finished);
    return {};
  }

  ~PortAudioStream() override {
    stopping_.store(true);
    std::lock_guard lock(portaudio_mutex);
    if (stream_) Pa_CloseStream(stream_);  // aborts a running stream and waits for its thread
    if (initialised_) Pa_Terminate();
  }

  std::expected<void, std::string> start() override {
    std::lock_guard lock(portaudio_mutex);
    if (PaError error = Pa_StartStream(stream_); error != paNoError) return std::unexpected(error_text(error));
    started_.store(true);
    return {};
  }

  // PortAudio reports no stream errors: a stream that went inactive while
  // nobody stopped it has failed.
  void poll() override {
    if (!started_.load() || stopping_.load()) return;
    if (Pa_IsStreamActive(stream_) == 0) raise();
  }

 private:
  static int on_block(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    if (input && self->callbacks_.on_data) self->callbacks_.on_data(input, frames * self->channels_);
    return paContinue;
  }

  static void on_finished(void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    if (!self->stopping_.load()) self->raise();
  }

  // Raises the one error of this stream.
  void raise() {
    if (raised_.exchange(true) || !callbacks_.on_error) return;
    callbacks_.on_error("the input stream stopped unexpectedly");
  }

  InputCallbacks callbacks_;
  std::uint16_t channels_;
  PaStream* stream_ = nullptr;
  bool initialised_ = false;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> raised_{false};
};

class PortAudioSession final : public AudioSession {
 public:
  PortAudioSession(std::unique_lock<std::recursive_mutex> lock, std::shared_ptr<Linger> linger)
      : linger_(std::move(linger)), lock_(std::move(lock)) {}
  ~PortAudioSession() override { linger_->keep(); }

  std::expected<std::vector<AudioDevice>, std::string> devices() override {
    PaHostApiIndex host = Pa_GetDefaultHostApi();
    const PaHostApiInfo* host_info = host >= 0 ? Pa_GetHostApiInfo(host) : nullptr;
    if (host_info == nullptr) return std::unexpected(std::string("no default audio host"));
    std::vector<AudioDevice> list;
    for (int i = 0; i < host_info->deviceCount; ++i) {
      PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(host, i);
      const PaDeviceInfo* device = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
      AudioDevice entry{static_cast<std::size_t>(std::max<PaDeviceIndex>(index, 0)), std::nullopt, false};
      if (device) {
        if (device->name) entry.name = device->name;
        entry.input = device->maxInputChannels > 0;
      }
      list.push_back(std::move(entry));
    }
    return list;
  }

  std::optional<AudioDevice> default_input_device() override {
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    const PaDeviceInfo* device = Pa_GetDeviceInfo(index);
    if (device == nullptr || device->maxInputChannels <= 0) return std::nullopt;
    AudioDevice entry{static_cast<std::size_t>(index), std::nullopt, true};
    if (device->name) entry.name = device->name;
    return entry;
  }

  // PortAudio gives a channel count and a rate but no format: the
  // recorder's own choice of float samples stands in for one.
  std::expected<InputConfig, std::string> default_input_config(const AudioDevice& device) override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device.index));
    if (info == nullptr) return std::unexpected(std::string("the device is gone"));
    if (info->maxInputChannels <= 0) return std::unexpected(std::string("the device has no input channels"));
    if (!(info->defaultSampleRate >= 1.0)) return std::unexpected(std::string("the device has no sample rate"));
    InputConfig config;
    config.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));
    config.rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
    config.format = SampleFormat::F32;
    return config;
  }

  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const AudioDevice& device,
                                                                            const InputConfig& config,
                                                                            InputCallbacks callbacks) override {
    if (config.format != SampleFormat::F32) return std::unexpected(std::string("only float samples are offered"));
    auto stream = std::make_unique<PortAudioStream>(std::move(callbacks), config.channels);
    if (auto opened = stream->open(static_cast<PaDeviceIndex>(device.index), config); !opened)
      return std::unexpected(opened.error());
    return stream;
  }

 private:
  // Declared first so it goes last, after the lock: the last owner of the
  // linger joins its thread, which needs the lock.
  std::shared_ptr<Linger> linger_;
  std::unique_lock<std::recursive_mutex> lock_;
};

class PortAudioInput final : public AudioInput {
 public:
  std::expected<std::unique_ptr<AudioSession>, std::string> open_session() override {
    std::unique_lock lock(portaudio_mutex);
    if (!linger_->take()) {
      if (PaError error = Pa_Initialize(); error != paNoError) return std::unexpected(error_text(error));
    }
    return std::make_unique<PortAudioSession>(std::move(lock), linger_);
  }

  std::vector<MicrophoneEndpoint> microphone_endpoints() override { return {}; }

 private:
  std::shared_ptr<Linger> linger_ = std::make_shared<Linger>();
};

}  // namespace

std::shared_ptr<AudioInput> make_portaudio_input() { return std::make_shared<PortAudioInput>(); }

}  // namespace vantu::platform::linux_desktop

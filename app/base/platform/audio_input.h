// The microphones the desktop offers: the audio library's input devices, the
// default one and its configuration, input streams that hand over blocks of
// samples, and every capture endpoint the system knows with its state.
//
// Device facts come from a session: one look at the library's device list,
// whose device indices hold while the session lives. A stream built in a
// session keeps working after the session ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::platform {

// One capture endpoint; `state` is "active", "disabled", "unplugged" or
// "not_present".
struct MicrophoneEndpoint {
  std::string name;
  std::string state;
};

// How the library lays out one sample. The recorder takes s16, u16 and f32;
// the rest exist so that a device offering them is refused by name.
enum class SampleFormat { S8, S16, S24, S32, S64, U8, U16, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

// The format's name as error texts show it ("s16", "f64", "dsd_u8").
inline std::string_view sample_format_name(SampleFormat format) {
  constexpr std::string_view kNames[] = {"s8",  "s16", "s24", "s32", "s64",    "u8",      "u16",
                                         "u32", "u64", "f32", "f64", "dsd_u8", "dsd_u16", "dsd_u32"};
  return kNames[static_cast<std::size_t>(format)];
}

// One device of a session: `index` is meaningful to that session only;
// `name` is none when the device's description cannot be read.
struct AudioDevice {
  std::size_t index = 0;
  std::optional<std::string> name;
  bool input = false;
};

// A device's default input configuration.
struct InputConfig {
  std::uint16_t channels = 1;
  std::uint32_t rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// What a stream calls on the library's stream thread. `on_data` gets `count`
// interleaved samples in the stream's format (a whole number of frames but
// for a shorter last piece); `on_error` a description of a failure. Both
// must return quickly and never wait for the stream's own release.
struct InputCallbacks {
  std::function<void(const void* data, std::size_t count)> on_data;
  std::function<void(const std::string& error)> on_error;
};

// A built input stream. Dropping it releases it: the device stops and the
// stream thread has finished when the destructor returns.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivering blocks.
  virtual std::expected<void, std::string> start() = 0;
  // Called by the owner every few tens of milliseconds, so a library that
  // reports no errors of its own can notice a stream that died and raise
  // `on_error` from here.
  virtual void poll() {}
};

class AudioSession {
 public:
  virtual ~AudioSession() = default;
  // Every device in the library's order, input-capable or not. Fails with
  // a text when the library cannot enumerate them.
  virtual std::expected<std::vector<AudioDevice>, std::string> devices() = 0;
  // The library's default input device; none when there is none.
  virtual std::optional<AudioDevice> default_input_device() = 0;
  virtual std::expected<InputConfig, std::string> default_input_config(const AudioDevice& device) = 0;
  // A stream of `device` with `config` and the library's default buffer
  // size; not started.
  virtual std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const AudioDevice& device,
                                                                                    const InputConfig& config,
                                                                                    InputCallbacks callbacks) = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // A fresh look at the devices (a microphone plugged in since the last
  // session is seen); fails with a text when the library cannot start.
  virtual std::expected<std::unique_ptr<AudioSession>, std::string> open_session() = 0;
  // Every capture endpoint in every state; empty when the system keeps no
  // such list or cannot enumerate it.
  virtual std::vector<MicrophoneEndpoint> microphone_endpoints() = 0;
};

}  // namespace vantu::platform

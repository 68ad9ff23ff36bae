// The recorder's samples as WAV files: mono 16-bit PCM at the recorded
// rate (for speech-to-text), and a 16 kHz copy a capture may keep. All
// arithmetic is single precision, so that a 16-bit sample read as x/32767
// comes back as the same 16-bit value.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vantu::audio {

// A 44-byte RIFF header and the samples, each clamped to [-1, 1], scaled by
// 32767 and cut towards zero. The error text starts "wav: ".
std::expected<std::string, std::string> encode_wav(std::span<const float> samples, std::uint32_t rate);

// WAV bytes at 16000 Hz, each output sample the mean of the input samples
// it covers; input at or below 16000 Hz (or no input) is encoded as it is,
// a rate of 0 written as 1.
std::expected<std::string, std::string> downsample_to_16k(std::span<const float> samples, std::uint32_t rate);

}  // namespace vantu::audio

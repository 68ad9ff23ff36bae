/*
 * Builds mono 16-bit WAV files in memory from float samples. encode_wav checks that the sizes fit
 * the header, writes the 44 header bytes and then converts sample by sample. downsample_to_16k
 * averages its input into fewer samples and passes them to encode_wav, so both share its limits
 * and error texts.
 */
#include "app/voice/recorder_wav.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vantu::audio {

namespace {

// Shifts instead of copying memory, so the bytes come out low first on any machine: 16000, or
// 0x3E80, becomes 80 3E 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

}  // namespace

std::expected<std::string, std::string> encode_wav(std::span<const float> samples, std::uint32_t rate) {
  // The RIFF sizes are 32 bits: a longer recording cannot be written.
  constexpr std::uint64_t kMaxData = std::numeric_limits<std::uint32_t>::max() - 36;
  std::uint64_t data_bytes = 2ull * samples.size();
  if (data_bytes > kMaxData) return std::unexpected(std::string("wav: too many samples for one file"));
  // The header also holds the byte rate, twice the sample rate, which has to fit 32 bits as well.
  if (static_cast<std::uint64_t>(rate) * 2 > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::string("wav: sample rate too high"));

  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file, hence 36 rather than 44.
  put_u32(out, static_cast<std::uint32_t>(36 + data_bytes));
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, rate);
  put_u32(out, rate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, static_cast<std::uint32_t>(data_bytes));
  for (float f : samples) {
    // NaN fails both comparisons of the clamp; it is written as silence.
    float clamped = std::isnan(f) ? 0.0f : std::clamp(f, -1.0f, 1.0f);
    // After the first clamp the product lies within 32767 either side of zero, so -32768 is never
    // written.
    float scaled = std::clamp(clamped * 32767.0f, -32768.0f, 32767.0f);
    put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::trunc(scaled))));
  }
  return out;
}

std::expected<std::string, std::string> downsample_to_16k(std::span<const float> samples, std::uint32_t rate) {
  constexpr std::uint32_t kTarget = 16000;
  // An empty recording keeps its own rate in the header, even one above 16000 Hz.
  if (samples.empty() || rate <= kTarget) return encode_wav(samples, std::max<std::uint32_t>(rate, 1));
  const double q = static_cast<double>(rate) / kTarget;
  const std::size_t n = samples.size();
  // Input left over after the last whole window is dropped: 441 samples at 44100 Hz give 160, and
  // 2 samples give none.
  const auto count = static_cast<std::size_t>(std::floor(static_cast<double>(n) / q));
  std::vector<float> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Each window ends where the next begins, so no sample is skipped or counted twice. At 44100
    // Hz, q is 2.75625 and the first windows are 0 to 2 and 2 to 5, ends excluded.
    auto start = static_cast<std::size_t>(std::floor(static_cast<double>(i) * q));
    auto end = std::min(n, static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * q)));
    // Keeps the divisor below from being zero.
    if (end <= start) end = start + 1;
    float sum = 0.0f;
    for (std::size_t k = start; k < end; ++k) sum += samples[k];
    out.push_back(sum / static_cast<float>(end - start));
  }
  return encode_wav(out, kTarget);
}

}  // namespace vantu::audio

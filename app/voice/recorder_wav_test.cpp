/*
 * Checks the WAV encoder and the 16 kHz averaging by reading header fields and samples back out of
 * the bytes they return.
 */
#include "app/voice/recorder_wav.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantu::audio {
namespace {

// The cast to unsigned char matters where char is signed: the low byte of 16000 is 0x80 and would
// otherwise fill the upper bits with ones.
std::uint32_t u32_at(const std::string& wav, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + i])) << (8 * i);
  return v;
}

std::vector<std::int16_t> data_of(const std::string& wav) {
  std::vector<std::int16_t> out;
  // Samples start right after the 44-byte header; an odd last byte would be ignored.
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                            (static_cast<unsigned char>(wav[i + 1]) << 8)));
  return out;
}

TEST(EncodeWav, EmptyIsAHeaderWithNoData) {
  auto wav = encode_wav({}, 16000);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->size(), 44u);
  EXPECT_EQ(wav->substr(0, 4), "RIFF");
  // Offset 4 holds the file size less 8 bytes, 24 the sample rate, 28 the bytes per second and 40
  // the size of the data.
  EXPECT_EQ(u32_at(*wav, 4), 36u);
  EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(*wav, 24), 16000u);
  EXPECT_EQ(u32_at(*wav, 28), 32000u);
  EXPECT_EQ(wav->substr(36, 4), "data");
  EXPECT_EQ(u32_at(*wav, 40), 0u);
}

TEST(EncodeWav, ClampsScalesAndCutsTowardsZero) {
  // 0.5 scales to 16383.5 and is cut to 16383, its negative to -16383. 2.5 and -7 are clamped
  // before scaling, and 1e-6 scales to about 0.03, which becomes 0.
  const std::vector<float> in = {0.0f, 1.0f, -1.0f, 2.5f, -7.0f, -32768.0f / 32767.0f, 0.5f, -0.5f, 1e-6f};
  auto wav = encode_wav(in, 8000);
  ASSERT_TRUE(wav);
  EXPECT_EQ(data_of(*wav), (std::vector<std::int16_t>{0, 32767, -32767, 32767, -32767, -32767, 16383, -16383, 0}));
  // Every 16-bit value read as x / 32767 comes back as itself.
  std::vector<float> all;
  // Runs through every value but -32768, which the clamp would change. Because the encoder cuts
  // rather than rounds, a product only slightly too small would come back one step nearer zero.
  for (int x = -32767; x <= 32767; ++x) all.push_back(static_cast<float>(x) / 32767.0f);
  auto round = encode_wav(all, 8000);
  ASSERT_TRUE(round);
  auto back = data_of(*round);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(back[i], static_cast<int>(i) - 32767) << i;
}

TEST(DownsampleTo16k, AveragesToSixteenKilohertz) {
  struct Case {
    std::vector<float> in;
    std::uint32_t rate;
    std::uint32_t out_rate;
    std::size_t out_samples;
  };
  // Two samples at 44100 Hz are less than one window of 2.75625, so the output is a bare header at
  // 16000 Hz. Rates up to 16000 pass through unchanged, and 0 is written as 1.
  const std::vector<Case> cases = {
      {std::vector<float>(441, 0.25f), 44100, 16000, 160},
      {std::vector<float>(2, 0.25f), 44100, 16000, 0},
      {std::vector<float>(10, 0.25f), 16000, 16000, 10},
      {std::vector<float>(10, 0.25f), 8000, 8000, 10},
      {{}, 0, 1, 0},
  };
  for (const auto& c : cases) {
    auto wav = downsample_to_16k(c.in, c.rate);
    ASSERT_TRUE(wav);
    EXPECT_EQ(u32_at(*wav, 24), c.out_rate) << c.rate;
    EXPECT_EQ(data_of(*wav).size(), c.out_samples) << c.rate;
  }
  // At 48000 Hz each three samples become their mean.
  auto wav = downsample_to_16k(std::vector<float>{0.3f, 0.6f, 0.9f, -0.3f, -0.6f, -0.9f}, 48000);
  ASSERT_TRUE(wav);
  // The mean 0.6 scales to about 19660.2. The negative one also ends at 19660 below zero, not
  // 19661, because the cut goes towards zero.
  EXPECT_EQ(data_of(*wav), (std::vector<std::int16_t>{19660, -19660}));
}

}  // namespace
}  // namespace vantu::audio

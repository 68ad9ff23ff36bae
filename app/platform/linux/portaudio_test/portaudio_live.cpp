// The PortAudio body and the recorder on a real sound server (with-pulse.sh
// starts it): speech played into a null sink is recorded from its monitor.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/platform/fake/desktop.h"
#include "app/platform/linux/portaudio_input.h"
#include "app/base/handle.h"
#include "app/voice/devices.h"
#include "app/voice/recorder.h"
#include "app/voice/recorder_wav.h"
#include "testing/temp_dir.h"
#include "testing/temp_store.h"

namespace vantu {
namespace {

// A headless program whose microphone is PortAudio's.
struct LiveApp {
  testing::TempDir dir;
  platform::fake::Desktop desktop;
  std::shared_ptr<platform::AudioInput> input = platform::linux_desktop::make_portaudio_input();
  lib::AppHandle app{with_input(desktop.services(), input), std::make_shared<lib::Runtime>(1, 4)};

  LiveApp() {
    desktop.windows->add("widget");
    lib::AppStateInit init{dir.path(), std::nullopt, {}, testing::open_test_store(dir), {}, nullptr};
    app.manage(std::make_unique<lib::AppState>(std::move(init)));
  }
  static platform::Services with_input(platform::Services services, std::shared_ptr<platform::AudioInput> input) {
    services.audio_input = std::move(input);
    return services;
  }
  std::vector<double> levels() const {
    std::vector<double> out;
    for (const auto& [event, payload] : desktop.windows->events())
      if (event == "audio-level") out.push_back(std::stod(payload));
    return out;
  }
};

TEST(PortAudioLive, RecordsSpeechPlayedIntoTheSink) {
  if (const char* why = std::getenv("VANTU_NO_SOUND_SERVER")) {
    // Without a server, a machine with no sound card has no microphone.
    LiveApp live;
    auto names = audio::collect_device_names(*live.input);
    auto checked = audio::ensure_microphone(*live.input, std::nullopt);
    if (names.empty()) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, "No microphone found. Connect one, or pick an input source, then try again.");
    }
    GTEST_SKIP() << "no sound server (" << names.size() << " input devices): " << why;
  }
  const char* sink = std::getenv("VANTU_TEST_SINK");
  ASSERT_NE(sink, nullptr);
  LiveApp live;
  auto speech = live.dir.path() / "speech.wav";
  ASSERT_EQ(std::system(("espeak-ng -w '" + speech.string() + "' 'Buy milk and call the dentist tomorrow'").c_str()), 0);

  ASSERT_TRUE(audio::ensure_microphone(*live.input, std::nullopt));
  auto names = audio::collect_device_names(*live.input);
  EXPECT_FALSE(names.empty());
  EXPECT_TRUE(audio::list_microphone_endpoints(*live.input).empty());
  std::uint32_t device_rate = 0;
  {
    auto session = live.input->open_session();
    ASSERT_TRUE(session);
    auto device = (*session)->default_input_device();
    ASSERT_TRUE(device);
    auto config = (*session)->default_input_config(*device);
    ASSERT_TRUE(config) << config.error();
    device_rate = config->rate;
  }

  auto recorder = audio::start_recorder(live.app, std::nullopt);
  ASSERT_TRUE(recorder) << recorder.error();
  ASSERT_EQ(std::system(("paplay --device=" + std::string(sink) + " '" + speech.string() + "'").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the tail of the playback reaches the monitor
  audio::Recording got = audio::stop_recorder(**recorder);

  EXPECT_EQ(got.rate, device_rate);
  ASSERT_GT(got.samples.size(), static_cast<std::size_t>(got.rate));  // over a second
  float loudest = 0;
  for (float s : got.samples) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 0.01f);
  auto levels = live.levels();
  ASSERT_GE(levels.size(), 10u);
  EXPECT_GT(*std::max_element(levels.begin(), levels.end()) - *std::min_element(levels.begin(), levels.end()), 0.01);
  auto wav = audio::encode_wav(got.samples, got.rate);
  ASSERT_TRUE(wav);
  std::uint32_t written_rate = 0;
  for (int i = 0; i < 4; ++i) written_rate |= static_cast<std::uint32_t>(static_cast<unsigned char>((*wav)[24 + i])) << (8 * i);
  EXPECT_EQ(written_rate, device_rate);
}

}  // namespace
}  // namespace vantu

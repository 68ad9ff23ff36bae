/*
 * Runs the recorder against a fake audio input inside a headless program and checks the samples it
 * returns, the events it emits and the release of the device. The sample and level tests load
 * sound and a stream script into the fake first, then start the recorder, wait until the fake has
 * delivered, stop it and compare. The stream-error and dismissal tests instead put a running
 * recorder into the program's shared state and expect its slot to be emptied. The last test opens
 * no microphone: it covers only the handing of a stop to another thread.
 */
#include "app/voice/recorder.h"

#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/capture/run/control.h"
#include "app/base/logging.h"
#include "app/shell/test_app.h"
#include "app/voice/recorder_wav.h"

namespace vantu::audio {
namespace recorder_test {

using platform::SampleFormat;
using platform::fake::FakeStreamScript;

// A stream script with a few fields changed.
template <class F>
FakeStreamScript script(F change) {
  FakeStreamScript s;
  change(s);
  return s;
}

// The first value bounds the wait for the microphone to open, the second is the pause between the
// recorder's polls. The test that needs the open to time out passes its own pair.
constexpr RecorderTimings kFast{std::chrono::seconds(5), std::chrono::milliseconds(1)};

// A headless program with one microphone, "Built-in", as the default.
struct Mic {
  lib::test_support::TestApp t;
  // Refers into `t`, so it has to stay declared after it: members are initialised in declaration
  // order.
  platform::fake::AudioInput& input = *t.desktop.audio_input;

  Mic() {
    input.set_devices(std::vector<std::optional<std::string>>{"Built-in"});
    input.set_default_device(0);
  }

  std::vector<std::string> payloads(std::string_view event) const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : t.desktop.windows->events())
      if (name == event) out.push_back(payload);
    return out;
  }
};

// Records whatever the fake plays, start to finish.
Recording record_all(Mic& mic, std::optional<std::string> device = std::nullopt) {
  auto recorder = start_recorder(mic.t.app, std::move(device), kFast);
  EXPECT_TRUE(recorder) << recorder.error();
  // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that returns a
  // value, so the failed start is handled by hand before the dereference below.
  if (!recorder) return {};
  // Stopping before the fake has played everything would cut the recording short.
  EXPECT_TRUE(mic.input.wait_delivered());
  Recording out = stop_recorder(**recorder);
  EXPECT_TRUE((*recorder)->samples->copy().empty());  // handed out once
  return out;
}

// A 16-bit mono WAV with exactly these values (encode_wav cannot write
// -32768, so its header is reused and the data replaced).
void write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& values, std::uint32_t rate) {
  std::string wav = *encode_wav(std::vector<float>(values.size()), rate);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The conversion keeps the bit pattern: -32768 becomes 0x8000 and is stored low byte first, as
    // 00 80.
    auto v = static_cast<std::uint16_t>(values[i]);
    wav[44 + 2 * i] = static_cast<char>(v & 0xFF);
    wav[45 + 2 * i] = static_cast<char>(v >> 8);
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // caller loads it.
  std::ofstream(path, std::ios::binary) << wav;
}

TEST(Recorder, A16BitWavComesBackSampleForSample) {
  Mic mic;
  std::vector<std::int16_t> sound = {-32768, -32767, -12345, -1, 0, 1, 2, 12345, 32766, 32767};
  // Spreads 2000 more values over the whole 16-bit range, starting at -32768 for i = 0. With the
  // ten above that makes 2010 samples, which is 287 blocks of 7 frames and one frame over, so the
  // size check below also covers a short last block.
  for (int i = 0; i < 2000; ++i) sound.push_back(static_cast<std::int16_t>((i * 7919) % 65536 - 32768));
  auto path = mic.t.dir.path() / "sound.wav";
  write_wav(path, sound, 22050);
  ASSERT_TRUE(mic.input.load_wav(path));
  // Two channels, an odd block size: one sample a frame, frames across blocks.
  mic.input.set_stream(script([](FakeStreamScript& s) { s.channels = 2; s.block_frames = 7; }));

  Recording got = record_all(mic);
  // The samples keep the rate of the source; nothing is resampled while recording.
  EXPECT_EQ(got.rate, 22050u);
  ASSERT_EQ(got.samples.size(), sound.size());
  auto wav = encode_wav(got.samples, got.rate);
  ASSERT_TRUE(wav);
  for (std::size_t i = 0; i < sound.size(); ++i) {
    // Without the unsigned casts a low byte of 0x80 or more could sign-extend and overwrite the
    // high byte, as in -12345, which is 0xCFC7.
    auto v = static_cast<std::int16_t>(static_cast<unsigned char>((*wav)[44 + 2 * i]) |
                                       (static_cast<unsigned char>((*wav)[45 + 2 * i]) << 8));
    // -32768 is recorded as -32768/32767, just below -1, which encode_wav clamps to -1 and writes
    // as -32767. It is the one value that does not survive the round trip.
    ASSERT_EQ(v, sound[i] == -32768 ? -32767 : sound[i]) << i;
  }
}

TEST(Recorder, ConvertsEachAcceptedFormat) {
  struct Case {
    SampleFormat format;
    std::vector<float> expected;
  };
  // Signed samples are divided by 32767, unsigned ones are centred on 32768 and divided by 32768,
  // so the loudest U16 sample, 65535, gives 32767/32768. The lowest S16 and F32 values stay
  // slightly below -1: the recorder does not clamp, that is left to encode_wav.
  const std::vector<Case> cases = {
      {SampleFormat::S16, {0.0f, 1.0f, -32768.0f / 32767.0f}},
      {SampleFormat::U16, {0.0f, 32767.0f / 32768.0f, -1.0f}},
      {SampleFormat::F32, {0.0f, 1.0f, -32768.0f / 32767.0f}},
  };
  for (const auto& c : cases) {
    Mic mic;
    mic.input.load_samples({0, 32767, -32768}, 8000);
    mic.input.set_stream(script([&](FakeStreamScript& s) { s.format = c.format; }));
    EXPECT_EQ(record_all(mic).samples, c.expected) << platform::sample_format_name(c.format);
  }
}

TEST(Recorder, PublishesOneLevelPerWindow) {
  {
    // 400 Hz at 16000 Hz: a window of 800 frames holds whole periods.
    Mic mic;
    std::vector<std::int16_t> sine;
    for (int i = 0; i < 8000; ++i)
      sine.push_back(static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2 * M_PI * 400.0 * i / 16000.0))));
    mic.input.load_samples(sine, 16000);
    mic.input.set_stream(script([](FakeStreamScript& s) { s.block_frames = 400; }));
    record_all(mic);
    auto levels = mic.payloads("audio-level");
    // 8000 frames fill ten windows of 800, each made of two blocks. The level is the root mean
    // square: 16384/32767 divided by the square root of 2 is about 0.3536, and the tolerance takes
    // up the rounding of the sine.
    ASSERT_EQ(levels.size(), 10u);
    for (const auto& level : levels) EXPECT_NEAR(std::stod(level), 0.3536, 0.0005) << level;
  }
  {
    // A block longer than the window (40 Hz: 2 frames) gives one level over all of it.
    Mic mic;
    mic.input.load_samples({32767, 0, 0}, 40);
    mic.input.set_stream(script([](FakeStreamScript& s) { s.block_frames = 3; }));
    record_all(mic);
    auto levels = mic.payloads("audio-level");
    ASSERT_EQ(levels.size(), 1u);
    // Over all three frames the level is sqrt((1 + 0 + 0) / 3), about 0.577. Cutting the block at
    // the two-frame window would give sqrt(1/2), about 0.707.
    EXPECT_NEAR(std::stod(levels[0]), 1.0 / std::sqrt(3.0), 1e-6);
  }
}

TEST(Recorder, StopsKeepingSamplesAtTheCapButGoesOnMetering) {
  Mic mic;
  logging::LogCapture log;
  // At 100 Hz the 1800 s ceiling is 180,000 samples, so this sound runs 500 samples past it while
  // staying small.
  mic.input.load_samples(std::vector<std::int16_t>(180'500, 1000), 100);
  mic.input.set_stream(script([](FakeStreamScript& s) { s.block_frames = 1000; }));
  std::promise<void> cap_reached;
  // A second event would make set_value throw, as a promise can be fulfilled only once.
  mic.t.app.listen("recording-cap-reached", [&](const json::Value&) { cap_reached.set_value(); });

  auto recorder = start_recorder(mic.t.app, std::nullopt, kFast);
  ASSERT_TRUE(recorder) << recorder.error();
  ASSERT_TRUE(mic.input.wait_delivered());
  // Delivery of the last block does not mean the event is out: it comes from a poll, so it gets a
  // wait of its own.
  ASSERT_EQ(cap_reached.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // more polls after the cap: still one event
  Recording got = stop_recorder(**recorder);

  EXPECT_EQ(got.samples.size(), 180'000u);
  EXPECT_EQ(mic.payloads("recording-cap-reached"), std::vector<std::string>{"null"});
  // 180 blocks of 1000 frames and one of 500 make 181. At 100 Hz a window is 5 frames, so each
  // block is longer than a window and gives exactly one level.
  EXPECT_EQ(mic.payloads("audio-level").size(), 181u);  // the last block, past the cap, too
  EXPECT_EQ(log.count("recording: hit the 1800s ceiling - ending the capture"), 1u);
}

TEST(Recorder, RecordsTheChosenDeviceOrElseTheDefault) {
  struct Case {
    std::optional<std::string> wanted;
    std::string opened;
  };
  const std::vector<Case> cases = {{"Desk Mic", "Desk Mic"}, {"Gone", "Built-in"}, {std::nullopt, "Built-in"}};
  for (const auto& c : cases) {
    Mic mic;
    // The nameless device stands first on purpose: comparing an absent wish with an absent name
    // would pick it, while the expected result is the default at index 1.
    mic.input.set_devices(std::vector<std::optional<std::string>>{std::nullopt, "Built-in", "Desk Mic"});
    mic.input.set_default_device(1);
    mic.input.load_samples({1, 2, 3}, 16000);
    EXPECT_EQ(record_all(mic, c.wanted).samples.size(), 3u);
    auto calls = mic.input.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "build_input_stream " + c.opened), calls.end())
        << c.wanted.value_or("(default)");
  }
}

TEST(Recorder, StartFailuresAreOneSentence) {
  struct Case {
    std::function<void(Mic&)> setup;
    std::string error;
  };
  // Where the device reports a failure, its own text follows a prefix naming the step: config,
  // open or start. An absent device and a refused sample format have sentences of their own.
  const std::vector<Case> cases = {
      {[](Mic& m) { m.input.set_default_device(std::nullopt); },
       "No microphone found. Connect one, or pick an input source, then try again."},
      {[](Mic& m) { m.input.set_stream(script([](FakeStreamScript& s) { s.format = SampleFormat::S24; })); },
       "Unsupported mic sample format: s24"},
      {[](Mic& m) { m.input.set_stream(script([](FakeStreamScript& s) { s.format = SampleFormat::F64; })); },
       "Unsupported mic sample format: f64"},
      {[](Mic& m) { m.input.fail("default_input_config", "device busy"); }, "Mic config error: device busy"},
      {[](Mic& m) { m.input.fail("build_input_stream", "no such mode"); }, "Mic open error: no such mode"},
      {[](Mic& m) { m.input.fail("start_stream", "suspended"); }, "Mic start error: suspended"},
  };
  for (const auto& c : cases) {
    Mic mic;
    c.setup(mic);
    auto recorder = start_recorder(mic.t.app, std::nullopt, kFast);
    ASSERT_FALSE(recorder) << c.error;
    EXPECT_EQ(recorder.error(), c.error);
    // A failed start must not keep the device, whichever step failed; the release is waited for
    // because it need not have happened when start_recorder returns.
    EXPECT_TRUE(mic.input.wait_released()) << c.error;
  }
}

TEST(Recorder, ADeviceThatOpensLateTimesOutAndIsReleased) {
  Mic mic;
  // The stream needs 300 ms to start but the call below waits only 50 ms, so the failure is
  // reported while the device is still opening.
  mic.input.set_stream(script([](FakeStreamScript& s) { s.start_delay = std::chrono::milliseconds(300); }));
  auto recorder = start_recorder(mic.t.app, std::nullopt, {std::chrono::milliseconds(50), std::chrono::milliseconds(1)});
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error(), "The microphone did not open in time. Try again.");
  // The thread finds `stop` raised at its first poll and lets the device go.
  EXPECT_TRUE(mic.input.wait_released());
}

TEST(Recorder, AStreamErrorShowsTheCardAndEmptiesOnlyItsOwnSlot) {
  Mic mic;
  mic.input.load_samples(std::vector<std::int16_t>(4800, 0), 16000);
  // The stream is held back until resume(), so the error cannot arrive before the slots are
  // filled. It then plays two blocks of 480 frames and fails.
  mic.input.set_stream(script([](FakeStreamScript& s) { s.block_frames = 480; s.error_after_blocks = 2; s.held = true; }));
  auto started = start_recorder(mic.t.app, std::nullopt, kFast);
  ASSERT_TRUE(started) << started.error();
  std::shared_ptr<Recorder> ours = std::move(*started);
  auto bystander = std::make_shared<Recorder>();  // another recording's flag
  mic.t.state().settings.with([](settings::Settings& s) { s.reply_immediately = false; });
  mic.t.state().recorder.set(ours);
  mic.t.state().plan_recorder.set(bystander);
  // Gives up the test's own reference, leaving the slot as the holder the test knows of.
  ours.reset();

  mic.input.resume();
  ASSERT_TRUE(mic.input.wait_delivered());
  EXPECT_EQ(mic.t.state().recorder.copy(), nullptr);
  EXPECT_EQ(mic.t.state().plan_recorder.copy(), bystander);
  // The other recording is neither removed from its slot nor told to stop.
  EXPECT_FALSE(bystander->stop->load());
  EXPECT_EQ(mic.payloads("widget-state"),
            std::vector<std::string>{R"({"state":"error","payload":{"message":"Mic stream error: device unplugged"},)"
                                     R"("reply_now":false,"can_follow_up":false})"});
  EXPECT_EQ(mic.payloads("audio-level").size(), 1u);  // 960 frames: one window of 800
  EXPECT_TRUE(mic.input.wait_released());
}

TEST(Recorder, DismissingTheWidgetStopsTheRecording) {
  Mic mic;
  mic.input.load_samples(std::vector<std::int16_t>(480, 0), 16000);
  // The stream stays held and is never resumed, so the recording is still running when the widget
  // is dismissed.
  mic.input.set_stream(script([](FakeStreamScript& s) { s.held = true; }));
  auto started = start_recorder(mic.t.app, std::nullopt, kFast);
  ASSERT_TRUE(started) << started.error();
  mic.t.state().recorder.set(std::move(*started));
  lib::dismiss_widget(mic.t.app);
  EXPECT_EQ(mic.t.state().recorder.copy(), nullptr);
  // No stop_recorder call is made here: dismissing the widget alone has to let the device go.
  EXPECT_TRUE(mic.input.wait_released());
  EXPECT_TRUE(mic.payloads("widget-state").back().starts_with(R"({"state":"hidden",)"));
}

TEST(RecorderStop, StopsOnThePoolAndDropsTheRecorder) {
  lib::test_support::TestApp t;
  auto owner = std::make_shared<int>(0);
  // A stand-in: the stop only hands the recorder to its callback.
  std::shared_ptr<Recorder> recorder(owner, reinterpret_cast<Recorder*>(owner.get()));
  std::promise<std::thread::id> stopped_on;
  lib::spawn_recorder_stop(t.app, std::move(recorder), [&](Recorder&) { stopped_on.set_value(std::this_thread::get_id()); });
  auto future = stopped_on.get_future();
  EXPECT_NE(future.get(), std::this_thread::get_id());
  // Once `owner` is reset, the weak pointer expires only when the spawned stop has dropped its
  // reference too.
  std::weak_ptr<int> weak = owner;
  owner.reset();
  // The callback reports its thread before the pool lets the recorder go, so the release is polled
  // for, up to 200 times 5 ms, about one second.
  for (int i = 0; i < 200 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(weak.expired());
}

}  // namespace recorder_test
}  // namespace vantu::audio

// How much of a sound that starts at the shortcut's instant the recording
// keeps: the program (the shortcut's own path, begin_voice_capture, over
// PortAudio) beside a cold `parecord` on the same PulseAudio source.
//
// Needs a sound server whose default source is a null sink's monitor:
// without VANTU_TEST_SINK the program runs itself again under
// app/platform/linux/portaudio_test/with-pulse.sh, which starts a
// throw-away one. The tone is a 1 kHz sine whose envelope rises linearly
// over four seconds, fed to a playback stream that is already running (so
// it starts within a few milliseconds of the press); the envelope at the
// first kept sample tells how far into the sound the recording began.
//
//   recorder_onset_bench [RUNS] [--cold-tone]   (alternating runs, 5 by default;
//   --cold-tone: the tone is a `paplay` started at the press)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/base/handle.h"
#include "app/base/state.h"
#include "app/capture/commands/live_control.h"
#include "app/platform/fake/desktop.h"
#include "app/platform/linux/portaudio_input.h"
#include "app/voice/recorder.h"
#include "testing/temp_dir.h"
#include "testing/temp_store.h"

namespace vantu {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kToneRate = 48000;
constexpr double kRampSeconds = 4.0;
constexpr double kFloor = 0.05, kRise = 0.9;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A child process whose standard input or output is `fd_child`'s pipe end.
pid_t spawn(const std::vector<std::string>& args, int child_fd, int target_fd) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(child_fd, target_fd);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// A playback stream into the sink that plays silence until `go`, then the
// tone once, then silence. The pipe is kept to one page so the tone starts
// within a few milliseconds of `go`.
class TonePlayer {
 public:
  explicit TonePlayer(const std::string& sink) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    pid_ = spawn({"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=1",
                  "--latency-msec=10", "--device=" + sink},
                 fds[0], 0);
    close(fds[0]);
    fd_ = fds[1];
    feeder_ = std::thread([this] { feed(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the stream is running
  }
  ~TonePlayer() {
    done_.store(true);
    feeder_.join();
    close(fd_);
    end_child(pid_);
  }
  void play() { go_.store(true); }
  bool finished() const { return finished_.load(); }
  // Silence is fed from construction on: the sink is running at the press.

 private:
  void feed() {
    std::vector<float> block(240);
    std::size_t at = 0;
    const std::size_t length = static_cast<std::size_t>(kRampSeconds * kToneRate);
    while (!done_.load()) {
      for (auto& s : block) {
        if (go_.load() && at < length) {
          double t = static_cast<double>(at) / kToneRate;
          s = static_cast<float>((kFloor + kRise * t / kRampSeconds) * std::sin(2 * M_PI * 1000.0 * t));
          if (++at == length) finished_.store(true);
        } else {
          s = 0.0f;
        }
      }
      if (write(fd_, block.data(), block.size() * sizeof(float)) < 0) return;
    }
  }
  pid_t pid_;
  int fd_;
  std::thread feeder_;
  std::atomic<bool> go_{false}, done_{false}, finished_{false};
};

// The same tone started cold at the press: `paplay` of a file, into a sink
// that may be suspended (a server with suspend-on-idle).
class ColdTonePlayer {
 public:
  explicit ColdTonePlayer(const std::string& sink) : sink_(sink) {
    path_ = fmt::format("/tmp/vantu-onset-{}.raw", getpid());
    std::vector<float> tone(static_cast<std::size_t>(kRampSeconds * kToneRate));
    for (std::size_t at = 0; at < tone.size(); ++at) {
      double t = static_cast<double>(at) / kToneRate;
      tone[at] = static_cast<float>((kFloor + kRise * t / kRampSeconds) * std::sin(2 * M_PI * 1000.0 * t));
    }
    FILE* f = std::fopen(path_.c_str(), "wb");
    std::fwrite(tone.data(), sizeof(float), tone.size(), f);
    std::fclose(f);
  }
  ~ColdTonePlayer() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    std::remove(path_.c_str());
  }
  void play() {
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = spawn({"paplay", "--raw", "--format=float32le", "--rate=48000", "--channels=1", "--device=" + sink_, path_},
                 null_fd, 100);
    close(null_fd);
  }
  bool finished() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1, done_ = true;
    return done_;
  }

 private:
  std::string sink_, path_;
  pid_t pid_ = -1;
  bool done_ = false;
};

bool cold_tone = false;

// Where in the tone the kept samples begin: 0 when the recording holds the
// tone's onset (silence first), else the time the envelope of the first
// millisecond stands for.
// `lead` is the silence kept before the onset: how long before the sound
// reached the source the first kept sample was taken.
double sound_missed(const std::vector<float>& samples, std::uint32_t rate, double* lead) {
  std::size_t onset = 0;
  while (onset < samples.size() && std::abs(samples[onset]) < 0.02f) ++onset;
  *lead = rate ? static_cast<double>(onset) / rate : 0.0;
  if (onset == samples.size()) return -1.0;
  std::size_t period = std::max<std::size_t>(rate / 1000, 1);
  if (onset >= period) return 0.0;
  float peak = 0.0f;
  for (std::size_t i = 0; i < std::min(samples.size(), 2 * period); ++i) peak = std::max(peak, std::abs(samples[i]));
  return std::max(0.0, (peak - kFloor) / kRise * kRampSeconds);
}

// Counts and times what the PortAudio body does for the recorder.
struct Stamps {
  Clock::time_point first_block{};
  std::atomic<bool> seen{false};
};

class StampedStream final : public platform::InputStream {
 public:
  explicit StampedStream(std::unique_ptr<platform::InputStream> inner) : inner_(std::move(inner)) {}
  std::expected<void, std::string> start() override { return inner_->start(); }
  void poll() override { inner_->poll(); }

 private:
  std::unique_ptr<platform::InputStream> inner_;
};

class StampedSession final : public platform::AudioSession {
 public:
  StampedSession(std::unique_ptr<platform::AudioSession> inner, std::shared_ptr<Stamps> stamps)
      : inner_(std::move(inner)), stamps_(std::move(stamps)) {}
  std::expected<std::vector<platform::AudioDevice>, std::string> devices() override { return inner_->devices(); }
  std::optional<platform::AudioDevice> default_input_device() override { return inner_->default_input_device(); }
  std::expected<platform::InputConfig, std::string> default_input_config(const platform::AudioDevice& d) override {
    return inner_->default_input_config(d);
  }
  std::expected<std::unique_ptr<platform::InputStream>, std::string> build_input_stream(
      const platform::AudioDevice& device, const platform::InputConfig& config,
      platform::InputCallbacks callbacks) override {
    auto on_data = std::move(callbacks.on_data);
    callbacks.on_data = [stamps = stamps_, on_data](const void* data, std::size_t count) {
      if (!stamps->seen.load()) {
        stamps->first_block = Clock::now();
        stamps->seen.store(true);
      }
      on_data(data, count);
    };
    return inner_->build_input_stream(device, config, std::move(callbacks));
  }

 private:
  std::unique_ptr<platform::AudioSession> inner_;
  std::shared_ptr<Stamps> stamps_;
};

class StampedInput final : public platform::AudioInput {
 public:
  StampedInput(std::shared_ptr<platform::AudioInput> inner, std::shared_ptr<Stamps> stamps)
      : inner_(std::move(inner)), stamps_(std::move(stamps)) {}
  std::expected<std::unique_ptr<platform::AudioSession>, std::string> open_session() override {
    auto session = inner_->open_session();
    if (!session) return std::unexpected(session.error());
    return std::make_unique<StampedSession>(std::move(*session), stamps_);
  }
  std::vector<platform::MicrophoneEndpoint> microphone_endpoints() override { return inner_->microphone_endpoints(); }

 private:
  std::shared_ptr<platform::AudioInput> inner_;
  std::shared_ptr<Stamps> stamps_;
};

struct Figures {
  double missed = 0, lead = 0, shown = -1, first_block = -1;
};

template <class Player>
Figures run_program(const std::string& sink) {
  testing::TempDir dir;
  platform::fake::Desktop desktop;
  desktop.windows->add("widget");
  auto stamps = std::make_shared<Stamps>();
  platform::Services services = desktop.services();
  services.audio_input = std::make_shared<StampedInput>(platform::linux_desktop::make_portaudio_input(), stamps);
  lib::AppHandle app{services, std::make_shared<lib::Runtime>(1, 4)};
  settings::Settings settings;
  settings.ai_consent_at = "2026-01-01T00:00:00Z";
  lib::AppStateInit init{dir.path(), std::nullopt, {}, testing::open_test_store(dir), settings, nullptr};
  app.manage(std::make_unique<lib::AppState>(std::move(init)));

  std::atomic<bool> shown{false};
  Clock::time_point shown_at{};
  desktop.windows->on_emit([&](std::string_view event, std::string_view payload) {
    if (event == "widget-state" && payload.find("\"recording\"") != std::string_view::npos && !shown.load()) {
      shown_at = Clock::now();
      shown.store(true);
    }
  });
  Player tone(sink);
  auto pressed = Clock::now();
  tone.play();
  lib::toggle_recording(app);  // the shortcut
  while (!tone.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto recorder = app.state().recorder.with([](std::shared_ptr<audio::Recorder>& slot) { return std::exchange(slot, nullptr); });
  Figures out;
  if (!recorder) {
    fmt::print(stderr, "the recorder did not start\n");
    return out;
  }
  auto got = audio::stop_recorder(*recorder);
  out.missed = sound_missed(got.samples, got.rate, &out.lead);
  if (shown.load()) out.shown = seconds(shown_at - pressed);
  if (stamps->seen.load()) out.first_block = seconds(stamps->first_block - pressed);
  return out;
}

template <class Player>
Figures run_parecord() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  std::string sink = std::getenv("VANTU_TEST_SINK");
  Player tone(sink);
  auto pressed = Clock::now();
  tone.play();
  pid_t pid = spawn({"parecord", "--raw", "--format=float32le", "--rate=48000", "--channels=1"}, fds[1], 1);
  close(fds[1]);
  std::vector<float> samples;
  Figures out;
  std::vector<char> bytes;
  char buffer[8192];
  std::thread stopper([&] {
    while (!tone.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
  });
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    if (bytes.empty()) out.first_block = seconds(Clock::now() - pressed);
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  stopper.join();
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  samples.resize(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  out.missed = sound_missed(samples, kToneRate, &out.lead);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace
}  // namespace vantu

int main(int argc, char** argv) {
  const char* sink = std::getenv("VANTU_TEST_SINK");
  if (sink == nullptr) {
    if (std::getenv("VANTU_NO_SOUND_SERVER")) {
      std::printf("recorder_onset_bench: no sound server: %s\n", std::getenv("VANTU_NO_SOUND_SERVER"));
      return 0;
    }
    std::string script = std::string(VANTU_SOURCE_DIR) + "/app/platform/linux/portaudio_test/with-pulse.sh";
    std::vector<char*> again{const_cast<char*>(script.c_str())};
    for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
    again.push_back(nullptr);
    execv(script.c_str(), again.data());
    std::perror("with-pulse.sh");
    return 1;
  }
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--cold-tone")
      vantu::cold_tone = true;
    else
      runs = std::atoi(argv[i]);
  }
  std::vector<double> program_missed, parecord_missed, shown, first_block, parecord_first, program_lead,
      parecord_lead;
  for (int i = 0; i < runs; ++i) {
    auto p = vantu::cold_tone ? vantu::run_program<vantu::ColdTonePlayer>(sink) : vantu::run_program<vantu::TonePlayer>(sink);
    auto c = vantu::cold_tone ? vantu::run_parecord<vantu::ColdTonePlayer>() : vantu::run_parecord<vantu::TonePlayer>();
    std::printf("run %d: program missed %.3f s, kept %.3f s of silence before the sound (recording shown %.3f s, "
                "first block %.3f s); parecord missed %.3f s, kept %.3f s before it (first bytes %.3f s)\n",
                i + 1, p.missed, p.lead, p.shown, p.first_block, c.missed, c.lead, c.first_block);
    program_lead.push_back(p.lead);
    parecord_lead.push_back(c.lead);
    program_missed.push_back(p.missed);
    parecord_missed.push_back(c.missed);
    shown.push_back(p.shown);
    first_block.push_back(p.first_block);
    parecord_first.push_back(c.first_block);
  }
  using vantu::median;
  std::printf("median of %d: the sound missed: program %.3f s, parecord %.3f s, the program's own %.3f s; "
              "silence kept before the sound: program %.3f s, parecord %.3f s (the first sample kept %.3f s later "
              "than parecord's); \"recording\" shown %.3f s, first block %.3f s after the press\n",
              runs, median(program_missed), median(parecord_missed), median(program_missed) - median(parecord_missed),
              median(program_lead), median(parecord_lead), median(parecord_lead) - median(program_lead), median(shown),
              median(first_block));
  return 0;
}

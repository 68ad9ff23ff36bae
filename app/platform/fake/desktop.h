// Headless fakes of the desktop services, for tests and the dev host. Each
// records every call as a line ("show dashboard", "set_size dashboard
// 800x600"), and each operation can be scripted to fail with a text
// (`fail("show", "no display")`). Windows, monitors, dialog answers and a
// hotkey taken by another program are set up by the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/fake/calls.h"
#include "app/platform/fake/credential_store.h"
#include "app/platform/fake/package_installer.h"
#include "app/platform/fake/screen.h"
#include "app/base/platform/services.h"

namespace vantu::platform::fake {

struct FakeWindow {
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  double scale_factor = 1.0;
  PhysicalPosition position{};
  PhysicalSize size{800, 600};
  std::optional<Monitor> monitor{};
};

class Windows final : public platform::Windows, public Calls {
 public:
  void add(const std::string& label, FakeWindow window = {});
  FakeWindow window(const std::string& label) const;
  void set_primary_monitor(std::optional<Monitor> monitor);
  // The events sent to the pages, in order: (event, payload JSON text).
  std::vector<std::pair<std::string, std::string>> events() const;
  // Also hands every event sent to the pages to `listener`, outside the
  // fake's lock (the dev host streams them to its pages).
  void on_emit(std::function<void(std::string_view event, std::string_view payload_json)> listener);
  // The desktop reports `event` of window `label` to the event handler;
  // answers the event as the handler left it (prevent_close).
  WindowEvent send_event(const std::string& label, WindowEvent event);

  bool exists(std::string_view label) override;
  WindowResult<void> show(std::string_view label) override;
  WindowResult<void> hide(std::string_view label) override;
  WindowResult<void> focus(std::string_view label) override;
  WindowResult<void> unminimize(std::string_view label) override;
  WindowResult<void> maximize(std::string_view label) override;
  WindowResult<void> set_size(std::string_view label, double width, double height) override;
  WindowResult<void> center(std::string_view label) override;
  WindowResult<void> set_position(std::string_view label, PhysicalPosition position) override;
  WindowResult<PhysicalPosition> position(std::string_view label) override;
  WindowResult<PhysicalSize> size(std::string_view label) override;
  WindowResult<bool> is_visible(std::string_view label) override;
  WindowResult<bool> is_maximized(std::string_view label) override;
  WindowResult<double> scale_factor(std::string_view label) override;
  WindowResult<std::optional<Monitor>> current_monitor(std::string_view label) override;
  WindowResult<std::optional<Monitor>> primary_monitor() override;
  WindowResult<void> emit_to_all(std::string_view event, std::string_view payload_json) override;
  void set_event_handler(std::function<void(const std::string&, WindowEvent&)> handler) override;
  WindowResult<void> start_dragging(std::string_view label) override;
  WindowResult<void> toggle_maximize(std::string_view label) override;

 private:
  // Records the call, then changes or reads the window under the lock.
  template <class T, class F>
  WindowResult<T> on_window(const char* op, std::string_view label, std::string line, F f);

  mutable std::mutex mutex_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::optional<Monitor> primary_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::function<void(std::string_view, std::string_view)> emit_listener_;
  std::function<void(const std::string&, WindowEvent&)> event_handler_;
};

class Tray final : public platform::Tray, public Calls {
 public:
  // The icon's place as the desktop would report it (default: none).
  void set_icon_rect(std::expected<std::optional<TrayRect>, std::string> rect);
  std::optional<TrayIcon> icon() const;
  // The user chooses a menu item.
  void choose(const std::string& id);

  std::expected<void, std::string> create(TrayIcon icon, std::function<void(const std::string&)> on_item) override;
  std::expected<std::optional<TrayRect>, std::string> icon_rect() override;

 private:
  mutable std::mutex mutex_;
  std::optional<TrayIcon> icon_;
  std::function<void(const std::string&)> on_item_;
  std::expected<std::optional<TrayRect>, std::string> rect_ = std::optional<TrayRect>();
};

class GlobalShortcut final : public platform::GlobalShortcut, public Calls {
 public:
  // Another program holds `accelerator`: registering it fails.
  void take(const std::string& accelerator);
  std::set<std::string> registered() const;
  // The user presses and releases a registered shortcut.
  void press(const std::string& accelerator);

  void set_handler(std::function<void(const std::string&, KeyState)> handler) override;
  std::expected<void, std::string> register_hotkey(std::string_view accelerator) override;
  std::expected<void, std::string> unregister_hotkey(std::string_view accelerator) override;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> taken_;
  std::set<std::string> registered_;
  std::function<void(const std::string&, KeyState)> handler_;
};

class Notifier final : public platform::Notifier, public Calls {
 public:
  std::expected<void, std::string> notify(std::string_view title, std::string_view body) override;
};

// Dialogs answer at once, on the calling thread, from scripted answers in
// order; with none left a dialog is cancelled.
class Dialogs final : public platform::Dialogs, public Calls {
 public:
  void answer_message(bool answer);
  void answer_paths(PathsAnswer answer);
  void answer_path(PathAnswer answer);
  std::vector<MessageDialog> messages() const;

  void show_message(MessageDialog dialog, std::function<void(bool)> on_answer) override;
  void pick_files(FileDialog dialog, bool multiple, std::function<void(PathsAnswer)> on_answer) override;
  void pick_folder(FileDialog dialog, std::function<void(PathAnswer)> on_answer) override;
  void save_file(FileDialog dialog, std::function<void(PathAnswer)> on_answer) override;

 private:
  PathAnswer next_path();

  mutable std::mutex mutex_;
  std::deque<bool> message_answers_;
  std::deque<PathsAnswer> paths_answers_;
  std::deque<PathAnswer> path_answers_;
  std::vector<MessageDialog> messages_;
};

class Opener final : public platform::Opener, public Calls {
 public:
  // Also hands every URL opened without a scripted failure to `browser`
  // (a test's stand-in for the default browser), outside the fake's lock.
  void on_open_url(std::function<void(std::string_view url)> browser);

  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(std::string_view path) override;
  std::expected<void, std::string> reveal_path(std::string_view path) override;
  std::expected<void, std::string> open_sound_settings() override;

 private:
  mutable std::mutex mutex_;
  std::function<void(std::string_view)> browser_;
};

class SingleInstance final : public platform::SingleInstance, public Calls {
 public:
  // Another instance already runs: claim answers false.
  void set_other_running(bool running);
  // A second start hands over.
  void second_start();

  bool claim(std::function<void()> on_second_start) override;

 private:
  mutable std::mutex mutex_;
  bool other_running_ = false;
  std::function<void()> on_second_start_;
};

// Posted jobs run at once on the posting thread, unless `hold` queues them
// until `run_pending`.
class MainThread final : public platform::MainThread, public Calls {
 public:
  void hold(bool held);
  // Runs the queued jobs in order; answers how many ran.
  std::size_t run_pending();

  void post(std::function<void()> job) override;

 private:
  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void()>> queue_;
};

// What the fake's input streams play, and how they misbehave.
struct FakeStreamScript {
  // Each frame of the loaded sound is copied to every channel.
  std::uint16_t channels = 1;
  // None: the loaded sound's rate.
  std::optional<std::uint32_t> rate{};
  SampleFormat format = SampleFormat::S16;
  std::size_t block_frames = 480;
  // Raises "device unplugged" after this many blocks, then delivers no more.
  std::optional<std::size_t> error_after_blocks{};
  // start() succeeds only after this long: a device slow to open.
  std::optional<std::chrono::milliseconds> start_delay{};
  // Started streams deliver nothing until resume() (a test first puts the
  // recorder where the error callback looks for it).
  bool held = false;
  // start() delivers the whole sound before it returns: a device whose
  // first blocks come while the library is still starting it.
  bool deliver_in_start = false;
};

// Scripted microphones: the input devices (none: a name that cannot be
// read) or the library's failure, the default device, the endpoints with
// their states, and a sound that every started stream plays on a thread of
// its own, as fast as it can, in blocks. Calls are recorded as
// "open_session", "default_input_config NAME", "build_input_stream NAME",
// "start_stream"; each of those operations can be made to fail.
class AudioInput final : public platform::AudioInput, public Calls, public std::enable_shared_from_this<AudioInput> {
 public:
  void set_devices(std::expected<std::vector<std::optional<std::string>>, std::string> devices);
  // The default is the device at `index` of the list above; none: no default.
  void set_default_device(std::optional<std::size_t> index);
  void set_endpoints(std::vector<MicrophoneEndpoint> endpoints);
  // Also takes back an earlier resume(): held streams wait for the next.
  void set_stream(FakeStreamScript script);
  // The sound the streams play: 16-bit mono samples at `rate`.
  void load_samples(std::vector<std::int16_t> samples, std::uint32_t rate);
  // Loads a 16-bit mono PCM WAV file; fails with a text for any other file.
  std::expected<void, std::string> load_wav(const std::filesystem::path& path);
  // Lets held streams deliver.
  void resume();
  // Waits until `count` streams in all have delivered their whole sound (or
  // raised their error); false on time-out.
  bool wait_delivered(std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until every stream built so far has been released.
  bool wait_released(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::expected<std::unique_ptr<AudioSession>, std::string> open_session() override;
  std::vector<MicrophoneEndpoint> microphone_endpoints() override;

 private:
  friend class FakeAudioSession;
  friend class FakeInputStream;
  void stream_done(bool delivered);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::expected<std::vector<std::optional<std::string>>, std::string> devices_;
  std::optional<std::size_t> default_device_;
  std::vector<MicrophoneEndpoint> endpoints_;
  FakeStreamScript script_;
  std::vector<std::int16_t> sound_;
  std::uint32_t sound_rate_ = 16000;
  bool resumed_ = false;
  std::size_t delivered_ = 0;
  std::size_t open_streams_ = 0;
};

// One fake of every service.
struct Desktop {
  std::shared_ptr<Windows> windows = std::make_shared<Windows>();
  std::shared_ptr<Tray> tray = std::make_shared<Tray>();
  std::shared_ptr<GlobalShortcut> shortcut = std::make_shared<GlobalShortcut>();
  std::shared_ptr<Notifier> notifier = std::make_shared<Notifier>();
  std::shared_ptr<Dialogs> dialogs = std::make_shared<Dialogs>();
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  std::shared_ptr<SingleInstance> single_instance = std::make_shared<SingleInstance>();
  std::shared_ptr<CredentialStore> credentials = std::make_shared<CredentialStore>();
  std::shared_ptr<MainThread> main_thread = std::make_shared<MainThread>();
  std::shared_ptr<AudioInput> audio_input = std::make_shared<AudioInput>();
  std::shared_ptr<ScreenCapture> screen_capture = std::make_shared<ScreenCapture>();
  std::shared_ptr<Clipboard> clipboard = std::make_shared<Clipboard>();
  std::shared_ptr<PackageInstaller> package_installer = std::make_shared<PackageInstaller>();

  platform::Services services() const;
};

}  // namespace vantu::platform::fake

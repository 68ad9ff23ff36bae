/*
 * Plays the desktop for a program under test: operations check for a scripted failure first, then
 * change or read in-memory state that the test has set up or will inspect. The two sides meet in
 * each fake's own mutex, and stored callbacks are copied out under it and run after it is
 * released, so a callback may call back into the same fake. User actions such as a hotkey press or
 * a menu choice are methods the test calls, and they reach the program through the handler it
 * registered earlier. Audio is the one part with threads of its own: a session builds streams, a
 * stream plays the loaded sound into the callbacks, and counters with a condition variable tell
 * the test when playing and releasing are done.
 */
#include "app/platform/fake/desktop.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

namespace vantu::platform::fake {

// ---- Windows -------------------------------------------------------------------

void Windows::add(const std::string& label, FakeWindow window) {
  std::lock_guard lock(mutex_);
  // Adding a label that already exists replaces the whole window state, including anything the
  // program changed in it.
  windows_[label] = std::move(window);
}

// Answers a copy, so later calls don't show in it. An unknown label gives a default window, hidden
// and 800x600, which a test can't tell from a real one in that state; exists() can.
FakeWindow Windows::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? FakeWindow{} : it->second;
}

void Windows::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  primary_ = std::move(monitor);
}

std::vector<std::pair<std::string, std::string>> Windows::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// The shared path of the calls that take a label. A scripted failure wins over a missing window,
// and the call is passed to record() even when the label is unknown. T can't be deduced from the
// arguments, so callers name it.
template <class T, class F>
WindowResult<T> Windows::on_window(const char* op, std::string_view label, std::string line, F f) {
  if (auto failure = record(op, std::move(line))) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(fmt::format("no window labelled {}", label));
  // f runs with mutex_ held. The mutex is not recursive, so f must touch just the window it is
  // given and never call another method of this object.
  return f(it->second);
}

// Unlike the other queries this one is not recorded and can't be scripted to fail.
bool Windows::exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

WindowResult<void> Windows::show(std::string_view label) {
  return on_window<void>("show", label, fmt::format("show {}", label), [](FakeWindow& w) {
    w.visible = true;
    return WindowResult<void>();
  });
}

WindowResult<void> Windows::hide(std::string_view label) {
  return on_window<void>("hide", label, fmt::format("hide {}", label), [](FakeWindow& w) {
    w.visible = false;
    return WindowResult<void>();
  });
}

WindowResult<void> Windows::focus(std::string_view label) {
  return on_window<void>("focus", label, fmt::format("focus {}", label), [](FakeWindow& w) {
    // Focus is not taken from the other windows, so several can be focused at once here.
    w.focused = true;
    return WindowResult<void>();
  });
}

WindowResult<void> Windows::unminimize(std::string_view label) {
  return on_window<void>("unminimize", label, fmt::format("unminimize {}", label), [](FakeWindow& w) {
    w.minimized = false;
    return WindowResult<void>();
  });
}

WindowResult<void> Windows::maximize(std::string_view label) {
  return on_window<void>("maximize", label, fmt::format("maximize {}", label), [](FakeWindow& w) {
    // The size stays as it was; size() goes on answering the unmaximized one.
    w.maximized = true;
    return WindowResult<void>();
  });
}

WindowResult<void> Windows::set_size(std::string_view label, double width, double height) {
  return on_window<void>("set_size", label, fmt::format("set_size {} {}x{}", label, width, height),
                         [&](FakeWindow& w) {
                           // The arguments are logical units and the stored size is physical
                           // pixels: 800x600 at a scale factor of 1.5 becomes 1200x900. The cast
                           // drops fractions, so a width of 333 at 1.25, 416.25, is stored as 416.
                           w.size = {static_cast<std::uint32_t>(width * w.scale_factor),
                                     static_cast<std::uint32_t>(height * w.scale_factor)};
                           return WindowResult<void>();
                         });
}

WindowResult<void> Windows::center(std::string_view label) {
  // The position is left alone, as no monitor geometry is worked out; a test sees centering
  // through the recorded line.
  return on_window<void>("center", label, fmt::format("center {}", label), [](FakeWindow&) {
    return WindowResult<void>();
  });
}

WindowResult<void> Windows::set_position(std::string_view label, PhysicalPosition position) {
  return on_window<void>("set_position", label, fmt::format("set_position {} {},{}", label, position.x, position.y),
                         [&](FakeWindow& w) {
                           w.position = position;
                           return WindowResult<void>();
                         });
}

WindowResult<PhysicalPosition> Windows::position(std::string_view label) {
  return on_window<PhysicalPosition>("position", label, fmt::format("position {}", label),
                                     [](FakeWindow& w) { return WindowResult<PhysicalPosition>(w.position); });
}

WindowResult<PhysicalSize> Windows::size(std::string_view label) {
  return on_window<PhysicalSize>("size", label, fmt::format("size {}", label),
                                 [](FakeWindow& w) { return WindowResult<PhysicalSize>(w.size); });
}

WindowResult<bool> Windows::is_visible(std::string_view label) {
  return on_window<bool>("is_visible", label, fmt::format("is_visible {}", label),
                         [](FakeWindow& w) { return WindowResult<bool>(w.visible); });
}

WindowResult<bool> Windows::is_maximized(std::string_view label) {
  return on_window<bool>("is_maximized", label, fmt::format("is_maximized {}", label),
                         [](FakeWindow& w) { return WindowResult<bool>(w.maximized); });
}

WindowResult<double> Windows::scale_factor(std::string_view label) {
  return on_window<double>("scale_factor", label, fmt::format("scale_factor {}", label),
                           [](FakeWindow& w) { return WindowResult<double>(w.scale_factor); });
}

WindowResult<std::optional<Monitor>> Windows::current_monitor(std::string_view label) {
  // A window without a monitor is a success holding an empty optional, distinct from the error for
  // an unknown label.
  return on_window<std::optional<Monitor>>("current_monitor", label, fmt::format("current_monitor {}", label),
                                           [](FakeWindow& w) { return WindowResult<std::optional<Monitor>>(w.monitor); });
}

WindowResult<std::optional<Monitor>> Windows::primary_monitor() {
  if (auto failure = record("primary_monitor", "primary_monitor")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  return primary_;
}

WindowResult<void> Windows::emit_to_all(std::string_view event, std::string_view payload_json) {
  // A scripted failure returns before the event is stored, so events() lists just what was sent
  // and the listener hears nothing of the rest.
  if (auto failure = record("emit_to_all", fmt::format("emit {} {}", event, payload_json))) {
    return std::unexpected(*failure);
  }
  std::function<void(std::string_view, std::string_view)> listener;
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::string(payload_json));
    // The event is stored before the listener runs, so a listener that calls events() already
    // finds it there.
    listener = emit_listener_;
  }
  if (listener) listener(event, payload_json);
  return {};
}

void Windows::on_emit(std::function<void(std::string_view event, std::string_view payload_json)> listener) {
  std::lock_guard lock(mutex_);
  emit_listener_ = std::move(listener);
}

// The event is this method's own copy; the handler edits it by reference and the edited copy is
// returned. With no handler set it comes back unchanged.
WindowEvent Windows::send_event(const std::string& label, WindowEvent event) {
  std::function<void(const std::string&, WindowEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = event_handler_;
  }
  if (handler) handler(label, event);
  return event;
}

void Windows::set_event_handler(std::function<void(const std::string&, WindowEvent&)> handler) {
  // The interface returns nothing here, so a failure scripted for this operation has no effect and
  // the handler is stored anyway.
  record("set_event_handler", "set_event_handler");
  std::lock_guard lock(mutex_);
  event_handler_ = std::move(handler);
}

WindowResult<void> Windows::start_dragging(std::string_view label) {
  return on_window<void>("start_dragging", label, fmt::format("start_dragging {}", label),
                         [](FakeWindow&) { return WindowResult<void>(); });
}

WindowResult<void> Windows::toggle_maximize(std::string_view label) {
  return on_window<void>("toggle_maximize", label, fmt::format("toggle_maximize {}", label), [](FakeWindow& w) {
    w.maximized = !w.maximized;
    return WindowResult<void>();
  });
}

// ---- Tray ----------------------------------------------------------------------

void Tray::set_icon_rect(std::expected<std::optional<TrayRect>, std::string> rect) {
  std::lock_guard lock(mutex_);
  // The value may itself be an error, which icon_rect() then returns. A failure scripted through
  // fail() is checked first and hides whatever is set here.
  rect_ = std::move(rect);
}

std::optional<TrayIcon> Tray::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

void Tray::choose(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_item_;
  }
  // The id is not checked against the icon's menu, so any text reaches the handler. Before
  // create() has succeeded there is no handler and the choice does nothing.
  if (handler) handler(id);
}

std::expected<void, std::string> Tray::create(TrayIcon icon, std::function<void(const std::string&)> on_item) {
  // On failure neither icon nor handler is stored, so icon() stays empty as if no tray had been
  // made. A later successful create() replaces both together.
  if (auto failure = record("create", "create tray " + icon.tooltip)) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  icon_ = std::move(icon);
  on_item_ = std::move(on_item);
  return {};
}

std::expected<std::optional<TrayRect>, std::string> Tray::icon_rect() {
  if (auto failure = record("icon_rect", "icon_rect")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  return rect_;
}

// ---- Global shortcut -----------------------------------------------------------

void GlobalShortcut::take(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  // Affects later registrations; an accelerator the program already holds stays registered and can
  // still be pressed.
  taken_.insert(accelerator);
}

std::set<std::string> GlobalShortcut::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void GlobalShortcut::press(const std::string& accelerator) {
  std::function<void(const std::string&, KeyState)> handler;
  {
    std::lock_guard lock(mutex_);
    // An accelerator the program has not registered, or has given up, is ignored, as the desktop
    // would not deliver it.
    if (!registered_.contains(accelerator)) return;
    handler = handler_;
  }
  if (!handler) return;
  // Both calls use the copy taken above, so the release still arrives when the handler unregisters
  // the hotkey or replaces itself during the press.
  handler(accelerator, KeyState::Pressed);
  handler(accelerator, KeyState::Released);
}

void GlobalShortcut::set_handler(std::function<void(const std::string&, KeyState)> handler) {
  record("set_handler", "set_handler");
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::expected<void, std::string> GlobalShortcut::register_hotkey(std::string_view accelerator) {
  if (auto failure = record("register", fmt::format("register {}", accelerator))) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  // Accelerators are compared as exact text: "Ctrl+K" taken does not block "ctrl+k".
  if (taken_.contains(std::string(accelerator))) {
    return std::unexpected(fmt::format("{} is already registered by another program", accelerator));
  }
  // The set makes registering the same accelerator twice a success that leaves one entry, so a
  // single unregister removes it.
  registered_.insert(std::string(accelerator));
  return {};
}

std::expected<void, std::string> GlobalShortcut::unregister_hotkey(std::string_view accelerator) {
  if (auto failure = record("unregister", fmt::format("unregister {}", accelerator))) {
    return std::unexpected(*failure);
  }
  std::lock_guard lock(mutex_);
  // Erasing an accelerator that was never registered does nothing and still answers success.
  registered_.erase(std::string(accelerator));
  return {};
}

// ---- Notifier, opener ----------------------------------------------------------

std::expected<void, std::string> Notifier::notify(std::string_view title, std::string_view body) {
  if (auto failure = record("notify", fmt::format("notify {}: {}", title, body))) return std::unexpected(*failure);
  return {};
}

void Opener::on_open_url(std::function<void(std::string_view url)> browser) {
  std::lock_guard lock(mutex_);
  browser_ = std::move(browser);
}

std::expected<void, std::string> Opener::open_url(std::string_view url) {
  // A scripted failure returns before the browser callback is looked up, so that callback sees
  // successful opens alone.
  if (auto failure = record("open_url", fmt::format("open_url {}", url))) return std::unexpected(*failure);
  std::function<void(std::string_view)> browser;
  {
    std::lock_guard lock(mutex_);
    browser = browser_;
  }
  if (browser) browser(url);
  return {};
}

std::expected<void, std::string> Opener::open_path(std::string_view path) {
  if (auto failure = record("open_path", fmt::format("open_path {}", path))) return std::unexpected(*failure);
  return {};
}

std::expected<void, std::string> Opener::reveal_path(std::string_view path) {
  if (auto failure = record("reveal_path", fmt::format("reveal_path {}", path))) return std::unexpected(*failure);
  return {};
}

std::expected<void, std::string> Opener::open_sound_settings() {
  if (auto failure = record("open_sound_settings", "open_sound_settings")) return std::unexpected(*failure);
  return {};
}

// ---- Dialogs -------------------------------------------------------------------

void Dialogs::answer_message(bool answer) {
  std::lock_guard lock(mutex_);
  // Message, multi-path and single-path answers wait in separate queues, so a script needs the
  // right order just within its own kind.
  message_answers_.push_back(answer);
}

void Dialogs::answer_paths(PathsAnswer answer) {
  std::lock_guard lock(mutex_);
  paths_answers_.push_back(std::move(answer));
}

void Dialogs::answer_path(PathAnswer answer) {
  std::lock_guard lock(mutex_);
  path_answers_.push_back(std::move(answer));
}

std::vector<MessageDialog> Dialogs::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void Dialogs::show_message(MessageDialog dialog, std::function<void(bool)> on_answer) {
  record("show_message", "show_message " + dialog.title);
  // False is the answer when the script has run out, the same as a scripted refusal.
  bool answer = false;
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(dialog));
    if (!message_answers_.empty()) {
      answer = message_answers_.front();
      message_answers_.pop_front();
    }
  }
  // Called after the lock is released, so the callback can open the next dialog at once. The
  // dialog is already in messages() by then.
  on_answer(answer);
}

void Dialogs::pick_files(FileDialog dialog, bool multiple, std::function<void(PathsAnswer)> on_answer) {
  record("pick_files", fmt::format("pick_files {}{}", dialog.title, multiple ? " (several)" : ""));
  PathsAnswer answer;
  {
    std::lock_guard lock(mutex_);
    // With no answer queued the default-made one is passed on, and the callback still runs, so the
    // program is never left waiting.
    if (!paths_answers_.empty()) {
      answer = std::move(paths_answers_.front());
      paths_answers_.pop_front();
    }
  }
  on_answer(std::move(answer));
}

// Takes the oldest single-path answer. pick_folder() and save_file() share this queue, so answers
// must be queued in the order the two kinds of dialog open. A scripted empty answer and an
// exhausted queue look alike to the caller.
PathAnswer Dialogs::next_path() {
  std::lock_guard lock(mutex_);
  if (path_answers_.empty()) return std::nullopt;
  PathAnswer answer = std::move(path_answers_.front());
  path_answers_.pop_front();
  return answer;
}

void Dialogs::pick_folder(FileDialog dialog, std::function<void(PathAnswer)> on_answer) {
  record("pick_folder", "pick_folder " + dialog.title);
  on_answer(next_path());
}

void Dialogs::save_file(FileDialog dialog, std::function<void(PathAnswer)> on_answer) {
  record("save_file", "save_file " + dialog.title);
  on_answer(next_path());
}

// ---- Single instance, main thread ----------------------------------------------

void SingleInstance::set_other_running(bool running) {
  std::lock_guard lock(mutex_);
  other_running_ = running;
}

void SingleInstance::second_start() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    callback = on_second_start_;
  }
  if (callback) callback();
}

bool SingleInstance::claim(std::function<void()> on_second_start) {
  record("claim", "claim");
  std::lock_guard lock(mutex_);
  // A refused claim drops the callback, so second_start() won't call it.
  if (other_running_) return false;
  on_second_start_ = std::move(on_second_start);
  return true;
}

void MainThread::hold(bool held) {
  std::lock_guard lock(mutex_);
  // Ending a hold does not run what was queued: those jobs wait for run_pending(), while jobs
  // posted from now on run at once and so overtake them.
  held_ = held;
}

// Takes one job at a time and runs it unlocked, so a job may post others. If posting is held,
// these join the queue and run in this same call: with A and B queued and A posting C, the answer
// is 3. A job that reposts itself every time during a hold would keep this from returning.
std::size_t MainThread::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    ++ran;
  }
}

void MainThread::post(std::function<void()> job) {
  record("post", "post");
  {
    std::lock_guard lock(mutex_);
    if (held_) {
      queue_.push_back(std::move(job));
      return;
    }
  }
  // Run without the lock, on the caller's stack, so a job that posts another runs it nested inside
  // itself before going on.
  job();
}

// ---- AudioInput ----------------------------------------------------------------

class FakeInputStream final : public InputStream {
 public:
  // Script and sound are the stream's own copies, so set_stream() and load_samples() don't disturb
  // a stream already built. build_input_stream() holds the owner's mutex while this runs, so the
  // constructor must not lock it.
  FakeInputStream(std::shared_ptr<AudioInput> owner, FakeStreamScript script, std::vector<std::int16_t> sound,
                  InputCallbacks callbacks)
      : owner_(std::move(owner)),
        script_(std::move(script)),
        sound_(std::move(sound)),
        callbacks_(std::move(callbacks)) {}

  // Stops the player, waits for it and then reports the release. A stream must not be destroyed
  // from a callback on its own player thread, which would be joining itself.
  ~FakeInputStream() override {
    {
      std::lock_guard lock(owner_->mutex_);
      // Set under the mutex although it is atomic: otherwise a held player could test its
      // condition, miss this change and the notification after it, and sleep on, leaving the join
      // below waiting.
      halt_.store(true);
    }
    owner_->changed_.notify_all();
    // Joined without the mutex, which the player needs to finish. The count drops after the join,
    // so once wait_released() succeeds no player of a released stream is still calling back.
    if (player_.joinable()) player_.join();
    {
      std::lock_guard lock(owner_->mutex_);
      --owner_->open_streams_;
    }
    owner_->changed_.notify_all();
  }

  std::expected<void, std::string> start() override {
    if (auto failure = owner_->record("start_stream", "start_stream")) return std::unexpected(*failure);
    // Sleeps on the caller's thread, so start() itself is slow, as with a slow device.
    if (script_.start_delay) std::this_thread::sleep_for(*script_.start_delay);
    if (script_.deliver_in_start) {
      // Callbacks run inside start() here. If the script is also held, start() blocks until
      // another thread calls resume().
      play();
      return {};
    }
    // Start a stream once: assigning over a thread that is still joinable ends the program.
    player_ = std::thread([this] { play(); });
    return {};
  }

 private:
  void play() {
    // Zero is raised to one for both: no channels would give empty blocks, and a block of zero
    // frames would never move the loop forward.
    const std::size_t channels = std::max<std::size_t>(script_.channels, 1);
    const std::size_t block = std::max<std::size_t>(script_.block_frames, 1);
    std::vector<std::int16_t> s16;
    std::vector<std::uint16_t> u16;
    std::vector<float> f32;
    std::size_t blocks = 0;
    bool delivered = true;
    if (script_.held) {
      std::unique_lock lock(owner_->mutex_);
      // Wakes for resume() or for destruction. In the latter case the check at the top of the loop
      // ends playing before a block is sent.
      owner_->changed_.wait(lock, [&] { return owner_->resumed_ || halt_.load(); });
    }
    // The last block may be short: 1000 samples in blocks of 480 come as 480, 480 and 40. An empty
    // sound sends no block but still counts as delivered.
    for (std::size_t at = 0; at < sound_.size(); at += block) {
      if (halt_.load()) {
        // A stream cut off by its destruction is not counted, so wait_delivered() doesn't take it
        // for a finished one.
        delivered = false;
        break;
      }
      std::size_t frames = std::min(block, sound_.size() - at);
      s16.clear(), u16.clear(), f32.clear();
      for (std::size_t f = 0; f < frames; ++f) {
        std::int16_t x = sound_[at + f];
        for (std::size_t c = 0; c < channels; ++c) {
          s16.push_back(x);
          // Shifts the signed range to the unsigned one: -32768 becomes 0, silence becomes 32768
          // and 32767 becomes 65535. The sum is done in int, so it can't overflow.
          u16.push_back(static_cast<std::uint16_t>(x + 32768));
          // Full positive scale, 32767, becomes exactly 1.0; -32768 lands just below -1.0.
          f32.push_back(static_cast<float>(x) / 32767.0f);
        }
      }
      const void* data = script_.format == SampleFormat::U16   ? static_cast<const void*>(u16.data())
                         : script_.format == SampleFormat::F32 ? static_cast<const void*>(f32.data())
                                                               : static_cast<const void*>(s16.data());
      // The count is in samples, not frames: 480 frames on two channels give 960. The three
      // buffers have equal lengths, so one size serves all formats. The data is valid during the
      // call alone, as the next block reuses the buffers.
      if (callbacks_.on_data) callbacks_.on_data(data, s16.size());
      // The block that reaches the count is delivered before the error: with 3, three blocks
      // arrive and then the error. A sound with fewer blocks ends without one. Breaking here
      // leaves delivered true, so the stream counts as done.
      if (script_.error_after_blocks && ++blocks == *script_.error_after_blocks) {
        if (callbacks_.on_error) callbacks_.on_error("device unplugged");
        break;
      }
    }
    owner_->stream_done(delivered);
  }

  std::shared_ptr<AudioInput> owner_;
  FakeStreamScript script_;
  std::vector<std::int16_t> sound_;
  InputCallbacks callbacks_;
  // Atomic because the player reads it between blocks without taking the mutex.
  std::atomic<bool> halt_{false};
  std::thread player_;
};

class FakeAudioSession final : public AudioSession {
 public:
  explicit FakeAudioSession(std::shared_ptr<AudioInput> owner) : owner_(std::move(owner)) {}

  std::expected<std::vector<AudioDevice>, std::string> devices() override {
    std::lock_guard lock(owner_->mutex_);
    // This failure comes from set_devices(), not from fail(), and the call is not recorded. State
    // is read from the owner on each call, so a device list changed after the session was opened
    // shows here.
    if (!owner_->devices_) return std::unexpected(owner_->devices_.error());
    std::vector<AudioDevice> list;
    for (std::size_t i = 0; i < owner_->devices_->size(); ++i) list.push_back({i, (*owner_->devices_)[i], true});
    return list;
  }

  std::optional<AudioDevice> default_input_device() override {
    std::lock_guard lock(owner_->mutex_);
    // An index past the end counts as no default: index 2 in a list of two devices, for example.
    // The list is checked for an error before its size is read.
    if (!owner_->default_device_ || !owner_->devices_ || *owner_->default_device_ >= owner_->devices_->size())
      return std::nullopt;
    return AudioDevice{*owner_->default_device_, (*owner_->devices_)[*owner_->default_device_], true};
  }

  std::expected<InputConfig, std::string> default_input_config(const AudioDevice& device) override {
    if (auto failure = owner_->record("default_input_config", "default_input_config " + device.name.value_or("?")))
      return std::unexpected(*failure);
    std::lock_guard lock(owner_->mutex_);
    // All devices share the one script. A scripted rate changes what is reported and nothing else,
    // as the samples are played without resampling.
    return InputConfig{owner_->script_.channels, owner_->script_.rate.value_or(owner_->sound_rate_),
                       owner_->script_.format};
  }

  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const AudioDevice& device,
                                                                            const InputConfig&,
                                                                            InputCallbacks callbacks) override {
    if (auto failure = owner_->record("build_input_stream", "build_input_stream " + device.name.value_or("?")))
      return std::unexpected(*failure);
    std::lock_guard lock(owner_->mutex_);
    // Counted here and taken off in the stream's destructor; wait_released() rests on this pair.
    // The lock also makes script and sound a matching snapshot. The requested config is ignored:
    // the stream follows the script's format and channels.
    ++owner_->open_streams_;
    return std::make_unique<FakeInputStream>(owner_, owner_->script_, owner_->sound_, std::move(callbacks));
  }

 private:
  std::shared_ptr<AudioInput> owner_;
};

void AudioInput::set_devices(std::expected<std::vector<std::optional<std::string>>, std::string> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}

void AudioInput::set_default_device(std::optional<std::size_t> index) {
  std::lock_guard lock(mutex_);
  default_device_ = index;
}

void AudioInput::set_endpoints(std::vector<MicrophoneEndpoint> endpoints) {
  std::lock_guard lock(mutex_);
  endpoints_ = std::move(endpoints);
}

void AudioInput::set_stream(FakeStreamScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
  resumed_ = false;  // a held script holds its next streams anew
}

void AudioInput::load_samples(std::vector<std::int16_t> samples, std::uint32_t rate) {
  std::lock_guard lock(mutex_);
  sound_ = std::move(samples);
  sound_rate_ = rate;
}

namespace {

// Reads width bytes, lowest first: 80 3E 00 00 in hex gives 16000. The caller must make sure the
// bytes exist and that width is at most 4. The cast to unsigned char keeps bytes of 0x80 and above
// from being sign-extended over the higher ones.
std::uint32_t read_le(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

}  // namespace

std::expected<void, std::string> AudioInput::load_wav(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The iterators above read the buffer directly and leave the stream's flags alone, so a file
  // that could not be opened is caught here rather than as an empty one.
  if (!file && !file.eof()) return std::unexpected("cannot read " + path.string());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return std::unexpected(std::string("not a WAV file"));
  std::optional<std::uint32_t> rate;
  // Walks the chunks after the 12-byte header; a chunk needs 8 bytes for its id and size. Unknown
  // ids are skipped.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    std::size_t size = read_le(bytes, at + 4, 4);
    std::size_t body = at + 8;
    if (id == "fmt ") {
      // Both the declared size and the bytes really present must cover the 16 bytes read below.
      if (size < 16 || body + 16 > bytes.size()) return std::unexpected(std::string("short fmt chunk"));
      if (read_le(bytes, body, 2) != 1 || read_le(bytes, body + 2, 2) != 1 || read_le(bytes, body + 14, 2) != 16)
        return std::unexpected(std::string("not 16-bit mono PCM"));
      rate = read_le(bytes, body + 4, 4);
    } else if (id == "data") {
      if (!rate) return std::unexpected(std::string("data before fmt"));
      // Streamed WAVs may leave the size open: the data then runs to the end.
      std::size_t end = std::min(bytes.size(), size > bytes.size() - body ? bytes.size() : body + size);
      std::vector<std::int16_t> samples;
      // An odd byte at the end is dropped: 5 bytes give two samples.
      for (std::size_t i = body; i + 2 <= end; i += 2)
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(read_le(bytes, i, 2))));
      // Reached after all checks have passed, so a rejected file leaves the earlier sound in
      // place. load_samples() takes the mutex, which is why this method doesn't hold it.
      load_samples(std::move(samples), *rate);
      return {};
    }
    // Compared by subtraction, since adding a huge size to body could wrap where size_t has 32
    // bits. A chunk other than data that claims more than is left ends the search.
    if (size > bytes.size() - body) break;
    // RIFF pads odd chunks to an even length: a chunk of 5 bytes is followed by one filler byte.
    at = body + size + (size & 1);
  }
  return std::unexpected(std::string("no data chunk"));
}

void AudioInput::resume() {
  {
    std::lock_guard lock(mutex_);
    // Stays set until the next set_stream(), so held streams started in between play at once.
    resumed_ = true;
  }
  changed_.notify_all();
}

bool AudioInput::wait_delivered(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The count runs over the object's whole life and is never reset: to wait for a second stream,
  // pass 2.
  return changed_.wait_for(lock, timeout, [&] { return delivered_ >= count; });
}

bool AudioInput::wait_released(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Also true when no stream has been built yet, so call it after the program has opened one.
  return changed_.wait_for(lock, timeout, [&] { return open_streams_ == 0; });
}

void AudioInput::stream_done(bool delivered) {
  {
    std::lock_guard lock(mutex_);
    if (delivered) ++delivered_;
  }
  // Notifies for a cut-off stream too; the waiters test their own conditions again, so an extra
  // wake-up is harmless.
  changed_.notify_all();
}

std::expected<std::unique_ptr<AudioSession>, std::string> AudioInput::open_session() {
  if (auto failure = record("open_session", "open_session")) return std::unexpected(*failure);
  // The session shares ownership of this object, as its streams do, so the mutex and counters
  // outlive them. This needs the AudioInput to be held by a shared_ptr, as in Desktop; otherwise
  // shared_from_this() throws.
  return std::make_unique<FakeAudioSession>(shared_from_this());
}

std::vector<MicrophoneEndpoint> AudioInput::microphone_endpoints() {
  // The list has no way to carry an error, so a failure scripted for this call is dropped and the
  // endpoints are answered.
  record("microphone_endpoints", "microphone_endpoints");
  std::lock_guard lock(mutex_);
  return endpoints_;
}

// ---- Desktop -------------------------------------------------------------------

platform::Services Desktop::services() const {
  // Arguments go by position and must keep the order Services expects. The program gets the same
  // objects the test holds through Desktop, so what one side does the other sees.
  return platform::Services{windows, tray,        shortcut,   notifier,    dialogs,        opener,
                            single_instance, credentials, main_thread, audio_input, screen_capture, clipboard,
                            package_installer};
}

}  // namespace vantu::platform::fake

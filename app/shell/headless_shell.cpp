/*
 * Runs posted jobs one at a time, in order, on the thread that calls run. mutex_ guards the queue
 * and the started, busy and exit state, and changed_ wakes both the loop and the idle waiters.
 * build must store the handlers before run uses them. Every end after start-up passes through
 * finish, which sets the exit code that makes run return.
 */
#include "app/shell/headless_shell.h"

namespace vantu::shell {

// Holds a plain pointer, so the shell must outlive every post made through this object, including
// through copies of the services.
class HeadlessShell::LoopThread final : public platform::MainThread {
 public:
  explicit LoopThread(HeadlessShell* shell) : shell_(shell) {}
  void post(std::function<void()> job) override { shell_->post(std::move(job)); }

 private:
  HeadlessShell* shell_;
};

HeadlessShell::HeadlessShell() : main_thread_(std::make_shared<LoopThread>(this)) {}

HeadlessShell::~HeadlessShell() = default;

platform::Services HeadlessShell::services() {
  platform::Services services = desktop_.services();
  services.main_thread = main_thread_;
  return services;
}

std::expected<void, std::string> HeadlessShell::build(const AppContext& context, ShellHandlers handlers) {
  for (const WindowConfig& config : context.windows) {
    if (!config.create) continue;
    platform::fake::FakeWindow window;
    window.visible = config.visible;
    window.maximized = config.maximized;
    window.size = platform::PhysicalSize{static_cast<std::uint32_t>(config.width),
                                         static_cast<std::uint32_t>(config.height)};
    // A window already added under this label keeps its state.
    if (!desktop_.windows->exists(config.label)) desktop_.windows->add(config.label, window);
  }
  handlers_ = std::move(handlers);
  return {};
}

int HeadlessShell::run() {
  if (handlers_.setup) {
    auto done = handlers_.setup();
    if (!done) {
      // The fake dialogs answer at once, on this thread.
      if (!done.error().notice.empty()) {
        desktop_.dialogs->show_message(shell::setup_failure_dialog(done.error()), [](bool) {});
      }
      std::lock_guard lock(mutex_);
      started_ = true;
      // Set without entering the loop: jobs posted during setup never run, and idle waiters are
      // released.
      exit_code_ = 1;
      changed_.notify_all();
      return 1;
    }
  }
  std::unique_lock lock(mutex_);
  started_ = true;
  changed_.notify_all();
  while (true) {
    changed_.wait(lock, [&] { return exit_code_ || !jobs_.empty(); });
    // The exit code is looked at before the queue, so jobs queued behind the one that finishes are
    // dropped.
    if (exit_code_) return *exit_code_;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set before unlocking, or a waiter would see an empty queue and take the loop for idle while
    // the job runs. The job itself needs the lock free to post.
    busy_ = true;
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void HeadlessShell::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  changed_.notify_all();
}

void HeadlessShell::request_exit(int code) {
  post([this, code] {
    RunEvent requested{RunEventKind::ExitRequested, code};
    if (handlers_.on_run_event) handlers_.on_run_event(requested);
    if (!requested.exit_prevented) finish(code);
  });
}

void HeadlessShell::send_window_event(WindowEvent event) {
  post([this, event]() mutable {
    if (handlers_.on_window_event) handlers_.on_window_event(event);
  });
}

// The handler hears end_began twice on this path: here on the caller's thread, and again from
// finish on the loop's.
void HeadlessShell::end_loop(int code) {
  // The end begins at once, as a signal's does, whatever the loop is doing.
  if (handlers_.end_began) handlers_.end_began(code);
  post([this, code] { finish(code); });
}

void HeadlessShell::finish(int code) {
  if (handlers_.end_began) handlers_.end_began(code);
  RunEvent exit{RunEventKind::Exit, code};
  if (handlers_.on_run_event) handlers_.on_run_event(exit);
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
  changed_.notify_all();
}

// started_ keeps an empty queue before run from counting as idle. Called from a job, this would
// never return, since busy_ stays true.
void HeadlessShell::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return exit_code_ || (started_ && jobs_.empty() && !busy_); });
}

bool HeadlessShell::wait_idle_for(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return exit_code_ || (started_ && jobs_.empty() && !busy_); });
}

}  // namespace vantu::shell

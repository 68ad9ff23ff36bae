// A desktop shell with no desktop: the platform fakes, and an event loop of
// posted jobs on the thread that calls run. The program runs on it headless
// (tests drive it; `vantu` uses it in builds without the Linux shell).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/platform/fake/desktop.h"
#include "app/shell/desktop_shell.h"

namespace vantu::shell {

class HeadlessShell final : public DesktopShell {
 public:
  HeadlessShell();
  ~HeadlessShell() override;

  // The fakes behind services(); tests script and inspect them.
  platform::fake::Desktop& desktop() { return desktop_; }

  // The fakes, with main-thread jobs posted to this loop.
  platform::Services services() override;
  // Adds the context's windows to the fakes ("dashboard" visible, the others
  // as the configuration says).
  std::expected<void, std::string> build(const AppContext& context, ShellHandlers handlers) override;
  int run() override;
  void request_exit(int code) override;

  // Runs `job` on the loop's thread.
  void post(std::function<void()> job);
  // Hands a window event to the program on the loop's thread.
  void send_window_event(WindowEvent event);
  // Ends the loop with `code` without an exit request (a signal), from any
  // thread: the end begins at once (end_began), and the program sees Exit
  // once the loop gets to it.
  void end_loop(int code);
  // Blocks until the loop has run start-up and every job posted so far.
  void wait_idle();
  // The same for at most `bound`; false when the loop had not come to rest.
  bool wait_idle_for(std::chrono::milliseconds bound);

 private:
  class LoopThread;
  void finish(int code);

  platform::fake::Desktop desktop_;
  std::shared_ptr<LoopThread> main_thread_;
  ShellHandlers handlers_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
  bool busy_ = false;
  std::optional<int> exit_code_;
};

}  // namespace vantu::shell

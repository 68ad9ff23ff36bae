#include "app/shell/run.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/capture/commands/live_control.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/shell/end_bound.h"
#include "app/shell/quit.h"
#include "app/shell/setup.h"
#include "app/shell/windows_events.h"
#include "app/voice/recorder.h"

namespace vantu::lib {

namespace {

struct ContextJob {
  const std::function<shell::AppContext()>* make = nullptr;
  std::optional<shell::AppContext> context;
  std::string error;
};

void* make_context_entry(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = (*job->make)();
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

// How often the wait for the pools' jobs looks at the end's deadline.
constexpr std::chrono::milliseconds kDeadlineLook{50};

// What the end's first moment reaches: the pools, and the deadline.
struct EndStart {
  std::mutex mutex;
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<EndBound> bound;
  bool over = false;  // run has returned: nothing is started any more
};

// When run returns, a later end_began does nothing. The deadline stays
// armed with whoever keeps the bound.
struct EndStartOver {
  std::shared_ptr<EndStart> ending;
  ~EndStartOver() {
    std::lock_guard lock(ending->mutex);
    ending->over = true;
    ending->bound.reset();
  }
};

bool pools_idle_by(Runtime& runtime, std::chrono::steady_clock::time_point deadline) {
  return runtime.workers.wait_idle_until(deadline) && runtime.blocking.wait_idle_until(deadline);
}

// Waits for the pools' jobs until the end's deadline, on the bound's own
// clock, so that one deadline decides; without a bound, until
// kShutdownBound after the end began. Whether all finished.
bool wait_for_jobs(Runtime& runtime, const EndBound* bound) {
  if (bound == nullptr) return runtime.wait_for_jobs(kShutdownBound);
  while (!pools_idle_by(runtime, std::chrono::steady_clock::now() + kDeadlineLook)) {
    if (bound->passed()) return false;
  }
  return true;
}

// A recording still running ends with the program: its thread is joined
// and the microphone let go before run returns. Its sound is dropped, as
// the quit question said it would be.
void end_recordings(AppState& state) {
  for (auto* slot : {&state.recorder, &state.plan_recorder}) {
    if (auto recorder = slot->take()) (void)audio::stop_recorder(*recorder);
  }
}

}  // namespace

std::optional<shell::AppContext> build_context_on_thread(const std::function<shell::AppContext()>& make,
                                                         std::size_t stack_bytes) {
  ContextJob job;
  job.make = &make;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  started = started && pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  started = started && pthread_create(&thread, &attr, make_context_entry, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) stop_program("unable to create thread with 8MiB stack");
  pthread_setname_np(thread, "context-builder");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated context failed during its creation: %s\n", job.error.c_str());
    std::fflush(stderr);
  }
  return std::move(job.context);
}

int run(shell::DesktopShell& desktop, RunOptions options) {
  if (options.log_dir) {
    if (auto logging = logging::start_logging(*options.log_dir); !logging) {
      logging::logger(logging::kLibTarget)->warn("log file unavailable: {}", logging.error());
    }
  }
  auto runtime = options.runtime ? options.runtime : std::make_shared<Runtime>();
  // The handle needs the desktop's services, which a real desktop has only
  // once its windows are built; everything before that refers to this slot.
  // Handlers run on the loop, which starts after the slot is filled.
  std::optional<AppHandle> app;

  if (!desktop.services().single_instance->claim([&app] {
        if (app) show_dashboard(*app);
      })) {
    return 0;
  }

  shell::ShellHandlers handlers;
  handlers.setup = [&app, &desktop]() -> std::expected<void, shell::SetupFailure> {
    auto done = setup(*app, [&desktop](int code) { desktop.request_exit(code); });
    if (done) return {};
    std::string text = fmt::format("Failed to setup app: error encountered during setup hook: {}", done.error().text);
    logging::logger(logging::kLibTarget)->error("{}", text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return std::unexpected(shell::SetupFailure{std::move(text), std::move(done.error().notice)});
  };
  // After a failed start-up the loop runs on while its dialog is up, with no
  // state: window events and page calls then find no program to reach.
  handlers.on_window_event = [&app](shell::WindowEvent& event) {
    if (app && app->has_state()) on_window_event(*app, event);
  };
  if (options.make_dispatcher) handlers.dispatcher = options.make_dispatcher(runtime);
  handlers.on_run_event = [&app](shell::RunEvent& event) { on_run_event(*app, event); };
  // The shell keeps its handler longer than run lasts, so the handler
  // reaches the pools and the bound through shared state that says when
  // run is over.
  auto ending = std::make_shared<EndStart>();
  ending->runtime = runtime;
  ending->bound = options.end_bound;
  EndStartOver over{ending};
  handlers.end_began = [ending](int code) {
    std::lock_guard lock(ending->mutex);
    if (ending->over) return;
    // Every pool job gives up its network exchange now, and the end's
    // bound counts from here.
    ending->runtime->request_stop();
    if (ending->bound) ending->bound->arm(code);
  };
  handlers.app = [&app]() -> const AppHandle* { return app && app->has_state() ? &*app : nullptr; };

  auto context = build_context_on_thread(options.make_context);
  if (!context) return 101;
  if (auto built = desktop.build(*context, std::move(handlers)); !built) {
    std::fprintf(stderr, "error while building the application: %s\n", built.error().c_str());
    std::fflush(stderr);
    return 101;
  }
  app.emplace(desktop.services(), runtime);
  if (app->platform().credentials) net::use_credential_store(app->platform().credentials);
  const AppHandle* handle = &*app;
  app->platform().shortcut->set_handler([handle](const std::string&, platform::KeyState key) {
    if (key == platform::KeyState::Pressed) toggle_recording(*handle);
  });

  int code = desktop.run();
  // The pools' network exchanges are abandoned before the loops are joined,
  // so no loop waits here on a silent service. After a quit this asks again
  // and the end's bound still counts from the quit; without one it counts
  // from here.
  runtime->request_stop();
  EndBound* bound = options.end_bound.get();
  if (bound != nullptr) bound->arm(code);
  // A start-up that failed after the state existed sends no Exit event: its
  // loops end here all the same.
  if (app->has_state()) {
    app->state().background.stop(*app);
    end_recordings(app->state());
  }
  // No job of the pools may outlive the program's state and statics: a sync
  // still waiting on the network would read them after main has returned.
  if (!wait_for_jobs(*runtime, bound)) {
    auto log = logging::logger(logging::kLibTarget);
    if (bound == nullptr) {
      log->warn("background work was still running {} s after the end; it is left behind", kShutdownBound.count());
    } else {
      log->warn("background work was still running {} s after the end", kShutdownBound.count());
      // Nothing is destroyed under it: the store commits in transactions
      // and files are renamed into place, so the process ends here.
      bound->end_now(code);
      // A hard exit that returns (tests) ends nothing: the end goes on
      // once the jobs are done, as the process would not have.
      while (!pools_idle_by(*runtime, std::chrono::steady_clock::now() + kDeadlineLook)) {
      }
    }
  }
  // A microphone that finished opening while the pools ended.
  if (app->has_state()) end_recordings(app->state());
  if (bound != nullptr) bound->restart_if_asked(code);
  return code;
}

}  // namespace vantu::lib

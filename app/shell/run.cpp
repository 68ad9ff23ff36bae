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

// What the end's first moment reaches: the pools, and the deadline.
struct EndStart {
  std::mutex mutex;
  std::shared_ptr<Runtime> runtime;
  std::optional<EndBound> bound;
  bool over = false;  // run has returned: nothing is started any more
};

// When run returns, the deadline is dropped and a later end_began does
// nothing.
struct EndStartOver {
  std::shared_ptr<EndStart> ending;
  ~EndStartOver() {
    std::lock_guard lock(ending->mutex);
    ending->over = true;
    ending->bound.reset();
  }
};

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
  // Made before the loop runs and dropped only when run returns: the
  // deadline covers the whole end, the pools' wait included. The shell
  // keeps its handler longer, so the handler reaches it through shared
  // state that says when run is over.
  auto ending = std::make_shared<EndStart>();
  ending->runtime = runtime;
  if (options.hard_exit) {
    ending->bound.emplace(kShutdownBound, options.clock ? options.clock : std::make_shared<SystemClock>(),
                          std::move(options.hard_exit));
  }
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
  // A start-up that failed after the state existed sends no Exit event: its
  // loops end here all the same.
  if (app->has_state()) {
    app->state().background.stop(*app);
    end_recordings(app->state());
  }
  // No job of the pools may outlive the program's state and statics: a sync
  // still waiting on the network would read them after main has returned.
  if (!runtime->wait_for_jobs(kShutdownBound)) {
    logging::logger(logging::kLibTarget)
        ->warn("background work was still running {} s after the end; it is left behind", kShutdownBound.count());
  }
  // A microphone that finished opening while the pools ended.
  if (app->has_state()) end_recordings(app->state());
  return code;
}

}  // namespace vantu::lib

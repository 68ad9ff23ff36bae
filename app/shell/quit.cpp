/*
 * Holds back an exit that would lose a capture until the user agrees to it. An exit request is
 * weighed against the shared app state; if there is a reason to stay, the exit is prevented and a
 * dialog asks. Agreeing sets a flag and requests the exit again, and that second request then
 * passes the same test.
 */
#include "app/shell/quit.h"

#include <string>

#include "app/diagnostics/monitoring.h"
#include "app/base/handle.h"

namespace vantu::lib {

std::optional<std::string_view> quit_reason(const AppHandle& app) {
  AppState& state = app.state();
  bool confirmed = state.quit_confirmed.load();
  bool installing = state.installing_update.load();
  bool recording = false;
  bool waiting = false;
  {
    // Holding both locks gives one consistent view of the pair. Code that takes both must lock
    // recorder first too, or the two can deadlock.
    auto recorder = state.recorder.lock();
    auto awaiting = state.awaiting.lock();
    recording = *recorder != nullptr;
    waiting = *awaiting != nullptr;
  }  // awaiting released first, then recorder
  bool busy = state.capture_busy.load();
  // This outranks the work below: with confirmed and recording both true, the exit goes ahead.
  if (confirmed || installing) return std::nullopt;
  if (recording) return "Vantu is still recording. Quitting now throws that recording away.";
  if (waiting) return "Vantu is waiting on your answer to a question. Quitting now discards that capture.";
  if (busy) return "Vantu is still working on your last capture. Quitting now loses it.";
  return std::nullopt;
}

void on_run_event(const AppHandle& app, shell::RunEvent& event) {
  if (event.kind == shell::RunEventKind::Exit) {
    // The program ends: what still waits on the network gives up now, so
    // that no loop holds the end up on a silent service; the end's bound
    // counts from here.
    app.runtime().request_stop();
    monitoring::flush_reports(std::chrono::seconds(2));
    // Exit can arrive before the state exists, hence the guard.
    if (app.has_state()) app.state().background.stop(app);
    return;
  }
  if (!app.has_state()) return;
  auto reason = quit_reason(app);
  if (!reason) return;
  event.prevent_exit();
  platform::MessageDialog dialog;
  dialog.title = kQuitTitle;
  dialog.message = std::string(*reason);
  dialog.kind = platform::MessageKind::Warning;
  dialog.buttons = platform::MessageButtons::OkCancel;
  dialog.ok_label = kQuitAnyway;
  dialog.cancel_label = kKeepGoing;
  app.platform().dialogs->show_message(std::move(dialog),
                                       [app](bool quit_anyway) { on_quit_answer(app, quit_anyway); });
}

void on_quit_answer(const AppHandle& app, bool quit_anyway) {
  if (!quit_anyway) return;
  // Must precede the request, or the same reason would bring the dialog back.
  app.state().quit_confirmed.store(true);
  request_exit(app, 0);
}

}  // namespace vantu::lib

// The shell's own commands ("plugin:<plugin>|<command>") that a page may
// call: events, dialogs, the opener, the window actions and queries, and
// the program's identity. They run over the platform interfaces only, so
// the desktop shell and the dev host (on the fakes) serve them alike.
//
// Every call is checked first (`grants::authorize_shell_call`: the grant,
// the window, the opener's scope); a refused or unknown command is answered
// with its error and nothing is done. Dialogs never block the calling
// thread: their answer reaches the page when the user closes them, and the
// paths they answer are remembered for `take_chosen_paths`.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/ipc/dispatch.h"
#include "app/base/platform/page_events.h"
#include "app/base/platform/services.h"
#include "app/base/app_context.h"
#include "shared/base/json.h"

namespace vantu::shell {

struct ShellCommandDeps {
  platform::Services services;  // windows, dialogs and opener are used
  Identity identity;
  // The pages' subscriptions, shared with the shell that carries events to
  // the pages; none: subscriptions are only counted (every event reaches
  // every page anyway, as in the dev host).
  std::shared_ptr<platform::PageListeners> listeners;
  // Hands an event a page emitted to the back end's listeners
  // (AppHandle::deliver); none: pages only.
  std::function<void(std::string_view event, const json::Value& payload)> deliver;
};

// The handler that `ipc::route_call` gives every "plugin:" call. `local`
// says whether calls come from the program's own pages: the desktop shell
// hands over only those, so it passes true.
ipc::ShellCommandHandler make_shell_command_handler(ShellCommandDeps deps, bool local = true);

}  // namespace vantu::shell

// The IPC dispatcher: every call of a program command goes through
// `lib::dispatch_command`, which finds the route of that name, reads the
// arguments and runs the body, on the calling thread (sync and inline
// routes) or as a task (async routes), and answers the call exactly once:
// with the body's value, its failure sentence, the argument error, or
// "{command} failed unexpectedly" when the body threw or its task was
// dropped. The dispatcher keeps no state and takes no lock; it is handed its
// table and the executor of async routes, so it does not know the runtime.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/ipc/invocation.h"
#include "app/ipc/route.h"

namespace vantu::ipc {

using Task = std::move_only_function<void()>;
// Runs a task on some other thread and returns at once; must not run it in
// place. Dropping a task unrun answers its call "failed unexpectedly".
using Executor = std::function<void(Task)>;

struct Dispatcher {
  RouteTable routes;
  Executor executor{};  // quick async routes (Route::quick)
  Executor blocking{};  // every other async route; empty: `executor` takes them too
};

// The program's routes: all 193 commands of the web interface.
const RouteTable& program_routes();

// "Command {name} not found".
std::string command_not_found(std::string_view name);

// Handles the shell's own commands (names beginning "plugin:"); answers
// through the invocation's responder.
using ShellCommandHandler = std::function<void(Invocation)>;

// The shell side of every call, for the desktop shell and the dev host
// alike: "plugin:" names go to `shell_commands`, all others to the
// dispatcher; a name no route bears is answered "Command {name} not found".
void route_call(const Dispatcher& dispatcher, const ShellCommandHandler& shell_commands, Invocation invocation);

}  // namespace vantu::ipc

namespace vantu::lib {

// True when a route took the call: it has been answered, or the route's task
// will answer it. False when no route bears the name; then nothing has been
// answered and the invocation is released.
bool dispatch_command(const ipc::Dispatcher& dispatcher, ipc::Invocation invocation);

}  // namespace vantu::lib

// The shell commands the dev host answers behind the grant check: the
// program's name, version and identifier. The granted commands this build
// does not carry answer "<key> is not available in this build"; the others
// "Not available yet: <key>" until the shared shell side serves them.
#pragma once

#include "app/ipc/dispatch.h"
#include "app/shell/app_context.h"

namespace vantu::devhost {

// `context` must outlive the handler.
ipc::ShellCommandHandler builtin_shell_commands(const shell::AppContext& context);

}  // namespace vantu::devhost

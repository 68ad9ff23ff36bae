// The calls the dev host answers on its own until it is wired to the
// program's dispatcher: `log_frontend` (the message as one line on standard
// output, so a test can wait for it) and a small `app_info`. Everything else
// fails with "unknown command <name>", and the granted shell commands that
// this build does not carry with "<key> is not available in this build".
#pragma once

#include <filesystem>

#include "testing/devhost/server.h"

namespace vantu::devhost {

// Answers the calls above for a host whose data lives in `data_dir`.
IpcHandler builtin_ipc_handler(std::filesystem::path data_dir);

}  // namespace vantu::devhost

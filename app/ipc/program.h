// The dispatcher of the running program: the full route table, with async
// routes run on the handle's worker pool.
#pragma once

#include "app/ipc/dispatch.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::ipc {

// `app` must outlive the dispatcher and every call it takes.
Dispatcher program_dispatcher(const lib::AppHandle& app);

}  // namespace vantu::ipc

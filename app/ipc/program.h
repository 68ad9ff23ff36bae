// The dispatcher of the running program: the full route table, with the
// quick async routes run on the runtime's worker pool and every async route
// that may wait on the blocking pool.
#pragma once

#include <memory>

#include "app/ipc/dispatch.h"

namespace vantu::lib {
struct Runtime;
}

namespace vantu::ipc {

// The dispatcher keeps the runtime alive while any copy of it lives.
Dispatcher program_dispatcher(std::shared_ptr<lib::Runtime> runtime);

}  // namespace vantu::ipc

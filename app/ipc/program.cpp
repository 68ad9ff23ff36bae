/*
 * Builds the dispatcher from the route table and two executors, each holding its own share of the
 * runtime and posting to one pool.
 */
#include "app/ipc/program.h"

#include "app/base/runtime.h"

namespace vantu::ipc {

Dispatcher program_dispatcher(std::shared_ptr<lib::Runtime> runtime) {
  Executor workers = [runtime](Task task) { runtime->workers.post(std::move(task)); };
  Executor blocking = [runtime](Task task) { runtime->blocking.post(std::move(task)); };
  return Dispatcher{program_routes(), std::move(workers), std::move(blocking)};
}

}  // namespace vantu::ipc

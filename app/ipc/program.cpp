#include "app/ipc/program.h"

#include <memory>

#include "app/shell/handle.h"

namespace vantu::ipc {

Dispatcher program_dispatcher(const lib::AppHandle& app) {
  // The pool's job type is copy-free like Task, but a separate type: the
  // task is moved into a job that owns it.
  return Dispatcher{program_routes(), [runtime = &app.runtime()](Task task) {
                      runtime->workers.post([task = std::move(task)]() mutable { task(); });
                    }};
}

}  // namespace vantu::ipc

#include "app/ipc/program.h"

#include "app/shell/runtime.h"

namespace vantu::ipc {

Dispatcher program_dispatcher(std::shared_ptr<lib::Runtime> runtime) {
  return Dispatcher{program_routes(), [runtime = std::move(runtime)](Task task) {
                      runtime->workers.post(std::move(task));
                    }};
}

}  // namespace vantu::ipc

#include "app/ipc/model_bodies.h"

#include "app/model/key.h"

namespace vantu::ipc {

// Needs nothing from the call context: the status is looked up afresh each time.
Outcome api_key_status(const CallContext&) { return lib::to_json(lib::api_key_status()); }

}  // namespace vantu::ipc

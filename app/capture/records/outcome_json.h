// The summary of one application as the web interface receives it in the
// widget's "done" payload under "applied": 21 keys, always all present, in a
// fixed order, lists as arrays (empty when nothing) and counters as numbers.
// The other outcome forms (the applied action list, a capture row, an undo's
// counts) are written by their own modules.
#pragma once

#include "core/store/applied.h"
#include "shared/base/json.h"

namespace vantu::pipeline {

// The `Applied` record as a value tree. Cannot fail.
json::Value to_json(const store::Applied& applied);

}  // namespace vantu::pipeline

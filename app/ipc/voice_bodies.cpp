#include "app/ipc/voice_bodies.h"

#include <algorithm>

#include "app/capture/run/control.h"
#include "app/capture/run/widget_state.h"
#include "app/base/logging.h"

namespace vantu::ipc {

Outcome dismiss_widget(const CallContext& ctx) {
  lib::dismiss_widget(*ctx.app);
  return json::Value(nullptr);
}

Outcome resize_widget_fit(const CallContext& ctx, double height, bool wide) {
  // NaN fails every comparison: it is as implausible as a small height.
  if (!(height >= 40.0)) {
    logging::logger(logging::kLibTarget)->warn("resize_widget_fit: implausible height {} - skipping", height);
    return json::Value(nullptr);
  }
  pipeline::set_widget_size(*ctx.app, wide ? 440.0 : 360.0, std::clamp(height, 64.0, 760.0));
  return json::Value(nullptr);
}

}  // namespace vantu::ipc

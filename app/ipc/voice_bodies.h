// The bodies of the widget window's own commands: dismissing it and
// fitting it to the page's content.
#pragma once

#include "app/ipc/route.h"

namespace vantu::ipc {

// Drops whatever the widget was doing and hides it (lib::dismiss_widget);
// answers null, never fails.
Outcome dismiss_widget(const CallContext& ctx);

// Fits the widget to the page: 440 wide when `wide`, else 360, and
// `height` bounded to 64...760. A height below 40 is taken for a page
// still laying out: logged and ignored. Answers null, never fails.
Outcome resize_widget_fit(const CallContext& ctx, double height, bool wide);

}  // namespace vantu::ipc

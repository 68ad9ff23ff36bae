// The bodies of the read-back commands. Both speak only while the floating
// widget is showing: a missing or hidden widget answers null before any
// route or text is looked at.
#pragma once

#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// The finished audio as "data:audio/wav;base64,...", null while the widget
// is not showing, or the failure sentence.
Outcome speak_summary(const CallContext& ctx, std::string text);

// A URL the sync service streams the speech from, null while the widget is
// not showing, or the failure sentence.
Outcome speak_stream(const CallContext& ctx, std::string text);

}  // namespace vantu::ipc

// The crash reporter's two hooks. The send hook builds a new event from an
// allow-list of the incoming one, its free texts scrubbed with the user's
// vocabulary and its paths rewritten, so a field nobody listed can never
// reach the service; the breadcrumb hook keeps no breadcrumb at all.
//
// Events are JSON values in the crash-report service's event format.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/base/json.h"

namespace vantu::monitoring {

// The send hook: none while sending is off (the event is dropped), else the
// event rebuilt by scrub_event_with for one vocabulary fetched for it.
std::optional<json::Value> scrub_event(const json::Value& event);
// The rebuilt event for a vocabulary already at hand.
json::Value scrub_event_with(const json::Value& event, const std::vector<std::string>& vocabulary);

// The breadcrumb hook: always none.
std::optional<json::Value> drop_breadcrumb(const json::Value& breadcrumb);

// One exception: type and value scrubbed (an empty value dropped), module and
// thread kept, stack traces' frames scrubbed, the mechanism's free texts gone.
json::Value scrub_exception(const json::Value& exception, const std::vector<std::string>& vocabulary);
// One frame: paths rewritten, source lines and variables gone, code
// locations kept.
json::Value scrub_frame(const json::Value& frame);
// One thread: id, name, crashed and current kept, its frames scrubbed.
json::Value scrub_thread(const json::Value& thread);
// The device, os, runtime and trace contexts with their listed members,
// under their own keys only; any other context gives none.
std::optional<json::Value> filter_context(const std::string& key, const json::Value& context);
// Only the "sentry_test" and "surface" tags, their values scrubbed.
json::Value filter_tags(const json::Value& tags, const std::vector<std::string>& vocabulary);

}  // namespace vantu::monitoring

// A store record's optional text in its JSON form.
#pragma once

#include <optional>
#include <string>

#include "shared/base/json.h"

namespace vantu::store {

// The text, or null when there is none.
inline json::Value opt_json(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace vantu::store

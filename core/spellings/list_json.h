// The JSON answer of the learned-spelling list that the settings page shows.
#pragma once

#include "core/spellings/spellings.h"
#include "shared/base/json.h"

namespace vantu::spellings {

// {"owner", "spellings", "pending", "error"} in this order; each spelling is
// its id followed by the seven hint fields; none is written as null.
json::Value to_json(const LearnedSpellingList& list);

}  // namespace vantu::spellings

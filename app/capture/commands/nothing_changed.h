// The answer that stands in for a declined plan: it changes nothing and
// says which things the user kept.
#pragma once

#include "core/language/llm_response.h"

namespace vantu::plan {

// An answer with only a summary: "Nothing changed. Kept 'A', 'B'." naming,
// in action order, the title of each task deletion, the name of each folder
// deletion and the list of each to-do list deletion; "Nothing changed." when
// the answer deletes nothing. Everything else of `answer` is dropped.
prompt::LlmResponse nothing_changed_answer(const prompt::LlmResponse& answer);

}  // namespace vantu::plan

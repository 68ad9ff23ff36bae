// The answers a guard wrote into a task's details ("- You said: ...") are
// the person's words to the program, not facts about the task, so the
// research query built from a task leaves them out.
#pragma once

#include <string_view>
#include <vector>

namespace vantu::research {

// The lines of the details (split at line feeds, a carriage return before
// one going with it, no empty line after a final line feed) without those that, after leading white space, begin
// with "- You said: ". In order; views into `details`.
std::vector<std::string_view> drop_said_lines(std::string_view details);

}  // namespace vantu::research

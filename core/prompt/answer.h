// Turning the raw text of a model's answer into an `LlmResponse`, tolerating
// the usual wrappings: white space, a Markdown code fence, and one outer
// envelope object that carries the real answer under "content".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/language/llm_response.h"
#include "shared/prompt_text.h"

namespace vantu::prompt {

// The answer, or one sentence saying why it cannot be read: the reader's
// message with its position, or for an envelope that holds no answer, a
// sentence written for the user.
std::expected<LlmResponse, std::string> parse_llm_response(std::string_view content);

// Drops an opening code fence ("```json", the info string in lower case
// only, or a bare "```") and every fence mark at the end, then trims; text
// that does not open with a fence is returned as it is.
std::string_view strip_fence(std::string_view text);

using prompt_text::replace_invisible;
using prompt_text::replace_invisible_multiline;

}  // namespace vantu::prompt

#include "app/model/enhance_answer.h"

#include <vector>

#include "core/prompt/answer.h"
#include "shared/base/json.h"
#include "shared/base/unicode.h"

namespace vantu::llm {

namespace {

const std::vector<json::Field<EnhanceResponse>>& enhance_fields() {
  using json::Presence;
  static const std::vector<json::Field<EnhanceResponse>> fields = {
      json::field("title", &EnhanceResponse::title, json::read_opt_string, Presence::Optional),
      json::field("details", &EnhanceResponse::details, json::read_opt_string, Presence::Optional),
      json::field("priority", &EnhanceResponse::priority, json::read_opt_string, Presence::Optional),
      json::field("due_date", &EnhanceResponse::due_date, json::read_opt_string, Presence::Optional),
      json::field("summary", &EnhanceResponse::summary, json::read_opt_string, Presence::Optional),
  };
  return fields;
}

constexpr json::RecordShape kEnhanceShape{"struct EnhanceResponse", "struct EnhanceResponse with 5 elements"};

}  // namespace

std::expected<EnhanceResponse, std::string> parse_fenced_json(std::string_view answer) {
  return json::read_record_text<EnhanceResponse>(prompt::strip_fence(unicode::trim(answer)), enhance_fields(),
                                                 kEnhanceShape);
}

}  // namespace vantu::llm

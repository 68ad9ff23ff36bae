// The rules service's answers: pages, acknowledgments and refusals, through
// the same status mapping the rules sync uses.
#include <variant>

#include "core/rules/answers.h"
#include "fuzz/fuzz.h"

using namespace vantu;

namespace {

template <class T>
void check(const rules::Answer<T>& answer) {
  if (!answer) fuzz::require(!answer.error().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  for (long status : {200L, 409L, 500L}) {
    check(rules::read_pull_answer(status, text));
    check(rules::read_push_answer(status, text));
  }
  // What reads is written back as the same page.
  if (auto page = rules::pull_result_from_json(text)) {
    json::Value rules_list = json::Value::array();
    for (const auto& rule : page->rules) rules_list.push_back(rules::rule_to_value(rule));
    json::Value again = json::Value::object();
    again["user_id"] = page->user_id;
    again["rules"] = std::move(rules_list);
    again["cursor"] = page->cursor;
    again["has_more"] = page->has_more;
    auto reread = rules::pull_result_from_json(json::dump(again));
    fuzz::require(reread.has_value() && *reread == *page);
  }
  return 0;
}

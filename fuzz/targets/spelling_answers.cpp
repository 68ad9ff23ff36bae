// The learned-spelling service's answers: pages, acknowledgments and
// refusals, through the same status mapping the spelling sync uses.
#include <variant>

#include "fuzz/fuzz.h"
#include "shared/spelling_answers.h"

using namespace vantu;

namespace {

template <class T>
void check(const spellings::Answer<T>& answer) {
  if (!answer) fuzz::require(!answer.error().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  for (long status : {200L, 403L, 429L}) {
    check(spellings::read_pull_answer(status, text));
    check(spellings::read_push_answer(status, text));
  }
  // What reads is written back as the same page.
  if (auto page = spellings::pull_result_from_json(text)) {
    json::Value records = json::Value::array();
    for (const auto& record : page->spellings) {
      json::Value r = json::Value::object();
      r["id"] = record.id;
      r["body"] = record.body ? spellings::hint_to_value(*record.body) : json::Value(nullptr);
      r["seq"] = record.seq;
      records.push_back(std::move(r));
    }
    json::Value again = json::Value::object();
    again["user_id"] = page->user_id;
    again["spellings"] = std::move(records);
    again["cursor"] = page->cursor;
    again["has_more"] = page->has_more;
    auto reread = spellings::pull_result_from_json(json::dump(again));
    fuzz::require(reread.has_value() && *reread == *page);
  }
  return 0;
}

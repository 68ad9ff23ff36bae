// The model gateway's public catalogue as the settings page's model lists
// read it: whatever the JSON, each list is sorted without repeats, holds
// only ids the catalogue lists, and the speech list never offers the
// gateway's own routers.
#include <algorithm>

#include "app/shell/model_lists.h"
#include "fuzz/fuzz.h"

using namespace vantu;

namespace {

void check_list(const json::Value& catalogue, const lib::ModelTest& test) {
  const auto all = lib::collect_model_ids(catalogue, [](const json::Value&) { return true; });
  const auto ids = lib::sorted_model_ids(catalogue, test);
  fuzz::require(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end());
  for (const auto& id : ids) fuzz::require(std::find(all.begin(), all.end(), id) != all.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto catalogue = json::parse(fuzz::as_text(data, size));
  if (!catalogue) return 0;
  check_list(*catalogue, lib::is_speech_model);
  check_list(*catalogue, lib::is_text_model);
  for (const auto& id : lib::sorted_model_ids(*catalogue, lib::is_speech_model)) {
    fuzz::require(!id.starts_with("openrouter/"));
  }
  return 0;
}

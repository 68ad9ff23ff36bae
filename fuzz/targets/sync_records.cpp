// What the sync service sends: operations, stored operations, pull pages and
// push acknowledgments, for tasks and for the transcript history, and the
// account's project list.
#include "app/sync/loop.h"
#include "fuzz/fuzz.h"
#include "shared/capture_records.h"
#include "shared/sync_types.h"

using namespace vantu;

namespace {

template <class R>
void check(const R& result) {
  if (!result) fuzz::require(!result.error().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check(sync_types::op_from_json(text));
  check(sync_types::stored_op_from_json(text));
  check(sync_types::pull_result_from_json(text));
  check(sync_types::push_result_from_json(text));
  check(captures::body_from_json(text));
  check(captures::change_from_json(text));
  check(captures::mutation_from_json(text));
  check(captures::record_from_json(text));
  check(captures::pull_result_from_json(text));
  check(captures::push_result_from_json(text));
  check(captures::delete_result_from_json(text));
  check(captures::failure_from_json(text));
  check(sync_loop::read_memberships(text));
  return 0;
}

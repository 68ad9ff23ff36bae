// The sync service's log statistics of a project, handed to the page as read.
#include "app/sync/stats.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto stats = sync_loop::read_log_stats(text);
  if (!stats) {
    fuzz::require(!stats.error().empty());
    return 0;
  }
  // What reads is written back to the same record.
  auto reread = sync_loop::read_log_stats(json::dump(sync_loop::to_json(*stats)));
  fuzz::require(reread.has_value() && *reread == *stats);
  return 0;
}

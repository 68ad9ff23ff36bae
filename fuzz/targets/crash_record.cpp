// The crash record a fatal signal left in the application-data folder: a
// record is read back only whole and within its bounds, and the event made
// of it goes through the send hook's scrubbing.
#include "app/diagnostics/crash_record.h"
#include "app/diagnostics/event_scrub.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = monitoring::read_crash_record(fuzz::as_text(data, size));
  if (record) {
    fuzz::require(record->signal >= 1 && record->signal <= 64);
    fuzz::require(!record->version.empty() && record->version.size() <= 40);
    fuzz::require(record->frames.size() <= 64);
    auto event = monitoring::scrub_event_with(monitoring::crash_record_event(*record), {});
    fuzz::require(event.contains("exception"));
  }
  return 0;
}

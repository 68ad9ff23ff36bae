// Google Calendar's answers: a day's event list (the records for the page
// and the agenda lines) and an insert's answer. Whatever parses must give
// records whose start is a whole "HH:MM"-sized cut or none, and lines.
#include "app/integrations/gcal_calendar.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto node = json::parse_node(text);
  if (!node) {
    fuzz::require(!node.error().text(text).empty());
    return 0;
  }
  for (const auto& event : gcal::agenda_events(*node)) {
    fuzz::require(!event.start || event.start->size() == 5);
    (void)json::dump(gcal::to_json(event));
  }
  for (const auto& line : gcal::agenda_lines(*node)) fuzz::require(line.size() >= 4);
  auto created = gcal::read_created_event(*node);
  fuzz::require(created ? !created->id.empty() : !created.error().empty());
  return 0;
}

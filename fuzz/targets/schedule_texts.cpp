// The small texts that say when a task falls due, as the organizer writes
// them and as other devices send them through the sync service: repeat
// rules, dates, occurrence slots and reminder values, and an occurrence
// operation (the first line its id, the rest its fields). What reads is
// written back to a text that reads the same, a rule's canonical head is
// its own canonical head, and a refused operation says why.
#include "fuzz/fuzz.h"
#include "shared/occurrences.h"
#include "shared/remind_offset.h"

using namespace vantu;
using namespace vantu::occurrences;

namespace {

constexpr DayNumber kToday = 19'800;  // 2024-03-18, a Monday

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  if (auto rule = parse_repeat_rule(text)) {
    const std::string written = format_repeat_rule(*rule);
    fuzz::require(parse_repeat_rule(written) == rule);
    if (auto day = first_matching_day(*rule, kToday)) fuzz::require(*day >= kToday && rule_matches_day(*rule, *day));
    (void)next_occurrence_label(*rule, "09:30", kToday);
    (void)next_occurrence(*rule, std::nullopt, kToday, true);
  }
  if (auto head = normalize_repeat_rule(text)) fuzz::require(normalize_repeat_rule(*head) == head);

  if (auto day = parse_date(text)) fuzz::require(format_date(*day) == text);
  if (auto slot = parse_slot(text)) {
    fuzz::require(format_slot(slot->day, slot->time) == text);
  }

  if (auto at = sync_types::parse_local_datetime(text)) fuzz::require(sync_types::is_valid_remind_offset(text));
  if (auto minutes = sync_types::parse_minutes_offset(text)) fuzz::require(*minutes >= 1 && *minutes <= 10'080);
  if (auto clock = sync_types::parse_time_of_day(text)) fuzz::require(clock->hour <= 23 && clock->minute <= 59);

  const std::size_t line = text.find('\n');
  if (line != std::string_view::npos) {
    if (auto fields = json::parse(text.substr(line + 1))) {
      const std::string_view entity_id = text.substr(0, line);
      for (bool deleted : {false, true}) {
        auto checked = validate_occurrence_op(entity_id, *fields, deleted);
        if (!checked) fuzz::require(!checked.error().empty());
        if (checked && !deleted) {
          fuzz::require(parse_slot(entity_id.substr(entity_id.rfind('@') + 1)).has_value());
        }
      }
    }
  }
  return 0;
}

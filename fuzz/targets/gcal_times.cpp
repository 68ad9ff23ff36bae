// The date, time and zone texts a calendar event is booked from: a task's
// date and due time as the organizer or another device wrote them, and the
// zone setting. The first byte picks the event's length; then lines: the
// date, the time, the zone (machine's zone without that line), the title.
// A date that reads is written back to the same text; an event body starts
// on that date, ends exactly the held length later, and carries the title
// and zone unchanged; a named zone that resolves is a zone; a day's window
// never ends before it starts; every refusal says why.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "app/integrations/gcal_calendar.h"
#include "fuzz/fuzz.h"

using namespace vantu;

namespace {

constexpr std::int64_t kLengths[] = {std::numeric_limits<std::int64_t>::min(), -1, 0, 5, 90, 1439, 1440,
                                     std::numeric_limits<std::int64_t>::max()};

// Cuts the next line off `text`; none when nothing is left.
std::optional<std::string_view> next_line(std::string_view& text, bool& more) {
  if (!more) return std::nullopt;
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (end == std::string_view::npos) {
    more = false;
    text = {};
  } else {
    text.remove_prefix(end + 1);
  }
  return line;
}

std::string date_text(date::year_month_day day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// Minutes since 0000-01-01 of a "%Y-%m-%dT%H:%M:%S" text with zero seconds.
std::optional<std::int64_t> minutes_of(const json::Value& side) {
  if (!side.is_object() || !side.contains("dateTime") || !side["dateTime"].is_string()) return std::nullopt;
  const std::string& text = side["dateTime"].get_ref<const std::string&>();
  if (text.size() != 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text.substr(17) != "00") {
    return std::nullopt;
  }
  auto day = gcal::parse_date(std::string_view(text).substr(0, 10));
  if (!day) return std::nullopt;
  auto two = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const std::int64_t days = date::local_days(*day).time_since_epoch().count();
  return days * 1440 + two(11) * 60 + two(14);
}

void check_span(std::string_view title, std::string_view day, std::string_view time, std::int64_t length,
                std::string_view zone) {
  auto body = gcal::event_span(title, day, time, length, zone);
  if (!body) {
    const std::string& why = body.error();
    fuzz::require(why.starts_with("event date '") || why.starts_with("event time '") ||
                  why.starts_with("event span: "));
    fuzz::require(!why.ends_with(": "));
    return;
  }
  fuzz::require(gcal::parse_date(day).has_value());
  fuzz::require((*body)["summary"] == std::string(title));
  for (const char* side : {"start", "end"}) fuzz::require((*body)[side]["timeZone"] == std::string(zone));
  const std::string& start = (*body)["start"]["dateTime"].get_ref<const std::string&>();
  fuzz::require(start.starts_with(std::string(day) + "T"));
  auto from = minutes_of((*body)["start"]);
  auto to = minutes_of((*body)["end"]);
  fuzz::require(from && to && *to - *from == std::clamp<std::int64_t>(length, 5, 1440));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t length = kLengths[data[0] % 8];
  std::string_view rest = fuzz::as_text(data + 1, size - 1);
  bool more = true;
  const std::string_view day_line = next_line(rest, more).value_or("");
  const std::string_view time_line = next_line(rest, more).value_or("");
  const std::optional<std::string_view> zone_line = next_line(rest, more);
  const std::string_view title = rest;

  auto day = gcal::parse_date(day_line);
  if (day) {
    fuzz::require(date_text(*day) == day_line);
  } else {
    fuzz::require(!day.error().empty());
  }

  const std::optional<std::string> zone_name =
      zone_line ? std::optional<std::string>(std::string(*zone_line)) : std::nullopt;
  auto zone = gcal::resolve_zone(zone_name);
  if (zone) {
    fuzz::require(!zone_name || *zone != nullptr);
  } else {
    fuzz::require(zone_name && zone.error().starts_with("timezone '"));
  }

  check_span(title, day_line, time_line, length, zone_line.value_or(""));

  if (day && zone) {
    auto window = gcal::day_window(*day, *zone);
    if (window) {
      fuzz::require(window->start <= window->end);
    } else {
      fuzz::require(!window.error().empty());
    }
  }
  return 0;
}

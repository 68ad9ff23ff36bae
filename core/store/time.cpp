/*
 * Turns instants into local dates and clock labels, and parses RFC 3339 text back into instants.
 * The formatting calls go through now_in_zone, which picks a zone, shifts the instant to its wall
 * clock and falls back to UTC; civil_of then splits that clock into date, weekday and time.
 * Overloads without an instant take it from system_now, which adds the shift set by
 * start_clock_at. The process-wide zone name is only stored and returned here: the helpers use the
 * name they are passed, so a caller must hand them current_timezone() for it to count.
 */
#include "core/store/time.h"

#include <date/tz.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::store {

namespace {

// Many readers may copy the name at once; set_timezone takes the lock exclusively.
std::shared_mutex zone_mutex;
std::optional<std::string> zone_name;  // guarded by zone_mutex

// Indexed by weekday::c_encoding(), where Sunday is 0 and Friday 5, so the order must stay.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// The zone the name picks, else the computer's, else UTC. The database throws
// for unknown names and for a system zone it cannot read; every such failure
// falls through to the next choice. Null means UTC without any database.
const date::time_zone* choose_zone(std::optional<std::string_view> name) {
  if (name) {
    try {
      return date::locate_zone(*name);
    } catch (...) {
    }
  }
  try {
    return date::current_zone();
  } catch (...) {
  }
  try {
    return date::locate_zone("UTC");
  } catch (...) {
  }
  return nullptr;
}

struct CivilTime {
  std::chrono::year_month_day date;
  std::chrono::weekday weekday;
  std::chrono::hh_mm_ss<std::chrono::seconds> clock;
};

// Rounds down, not towards zero, so an instant before 1970 still gets its own day and a clock
// between 00:00:00 and 23:59:59.
CivilTime civil_of(std::chrono::local_seconds local) {
  auto day = std::chrono::floor<std::chrono::days>(local);
  return CivilTime{std::chrono::year_month_day(day), std::chrono::weekday(day),
                   std::chrono::hh_mm_ss<std::chrono::seconds>(local - day)};
}

std::string format_date(const std::chrono::year_month_day& date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

// Seconds added to the system clock; zero unless start_clock_at moved it.
std::atomic<std::int64_t> g_clock_shift{0};

Instant system_now() {
  // Relaxed order is enough because the shift is a single number that no other data depends on.
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
         std::chrono::seconds(g_clock_shift.load(std::memory_order_relaxed));
}

// A cursor over the instant text; each reader consumes on success only.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;

  bool done() const { return pos == text.size(); }
  bool take(char c) {
    if (pos < text.size() && text[pos] == c) return ++pos, true;
    return false;
  }
  bool take_any(std::string_view set) {
    if (pos < text.size() && set.find(text[pos]) != std::string_view::npos) return ++pos, true;
    return false;
  }
  // Reads exactly count digits. The length test comes first so the loop cannot run past the end,
  // and pos moves only after all digits passed: on "7:" digits(2) gives none and stays put.
  std::optional<int> digits(std::size_t count) {
    if (text.size() - pos < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
  }
};

// Reads an RFC 3339 instant, as described at `local_date_of`.
std::optional<Instant> parse_instant(std::string_view text) {
  using namespace std::chrono;
  Reader r{text};
  auto year = r.digits(4);
  if (!year || !r.take('-')) return std::nullopt;
  auto month = r.digits(2);
  if (!month || !r.take('-')) return std::nullopt;
  auto day = r.digits(2);
  if (!day || !r.take_any("Tt ")) return std::nullopt;
  year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                      std::chrono::day(static_cast<unsigned>(*day))};
  // Rejects days the calendar lacks, such as 2025-02-30, which have two good digits but no place
  // on the time line.
  if (!date.ok()) return std::nullopt;

  auto hour = r.digits(2);
  if (!hour || !r.take(':')) return std::nullopt;
  auto minute = r.digits(2);
  if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
  int second = 0;
  if (r.take(':')) {
    auto s = r.digits(2);
    if (!s || *s > 60) return std::nullopt;
    second = std::min(*s, 59);  // a leap second stays in its minute
    if (r.take('.')) {
      // A point needs at least one digit after it. The fraction is then skipped, since an Instant
      // holds whole seconds.
      if (!r.digits(1)) return std::nullopt;
      while (r.digits(1)) {
      }
    }
  }

  seconds offset{0};
  if (!r.take_any("Zz")) {
    // With neither sign the value is 0, so no hours are read and the text is refused for lacking
    // an offset.
    int sign = r.take('+') ? 1 : r.take('-') ? -1 : 0;
    auto off_hours = sign != 0 ? r.digits(2) : std::nullopt;
    if (!off_hours || *off_hours > 23) return std::nullopt;
    int off_minutes = 0;
    // Remembers the colon because minutes are optional without it: "+02" is fine, "+02:" is not.
    bool colon = r.take(':');
    if (auto m = r.digits(2)) {
      off_minutes = *m;
    } else if (colon) {
      return std::nullopt;
    }
    if (off_minutes > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-05:30" is -(5 * 3600 + 30 * 60) = -19800
    // seconds.
    offset = seconds(sign * (*off_hours * 3600 + off_minutes * 60));
  }

  // The annotation must not be empty, but its content is neither checked nor used; the numeric
  // offset alone decides the instant.
  if (r.take('[')) {
    std::size_t close = text.find(']', r.pos);
    if (close == std::string_view::npos || close == r.pos) return std::nullopt;
    r.pos = close + 1;
  }
  if (!r.done()) return std::nullopt;
  // Local time is ahead of UTC by the offset, so it is subtracted: 23:30 at +02:00 is 21:30 UTC.
  return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(second) - offset;
}

}  // namespace

void start_clock_at(Instant origin) {
  // Clears the earlier shift so system_now gives the real clock. Otherwise a second call with the
  // same origin would measure against the already moved clock and store a shift near zero.
  g_clock_shift.store(0);
  g_clock_shift.store((origin - system_now()).count());
}

void set_timezone(std::optional<std::string_view> name) {
  std::optional<std::string> value;
  // Trimming only decides whether the name is blank; the untrimmed text is what gets stored.
  if (name && !unicode::trim(*name).empty()) value = std::string(*name);
  std::unique_lock lock(zone_mutex);
  zone_name = std::move(value);
}

std::optional<std::string> current_timezone() {
  std::shared_lock lock(zone_mutex);
  // Returned by value, since a reference would outlive the lock.
  return zone_name;
}

bool is_known_timezone(std::string_view name) {
  try {
    return date::locate_zone(name) != nullptr;
  } catch (...) {
    return false;
  }
}

ZonedDateTime now_in_zone(std::optional<std::string_view> name, Instant now) {
  if (const date::time_zone* zone = choose_zone(name)) {
    try {
      auto local = zone->to_local(now);
      // The date library has its own local clock type, so the count of seconds is carried over
      // into the standard one.
      return ZonedDateTime{now, std::chrono::local_seconds(local.time_since_epoch()), zone->name()};
    } catch (...) {
      // A zone file that cannot be read: show the instant in UTC instead.
    }
  }
  return ZonedDateTime{now, std::chrono::local_seconds(now.time_since_epoch()), "UTC"};
}

ZonedDateTime now_in_zone(std::optional<std::string_view> name) { return now_in_zone(name, system_now()); }

std::string today_in_zone(std::optional<std::string_view> name, Instant now) {
  return format_date(civil_of(now_in_zone(name, now).local).date);
}

std::string today_in_zone(std::optional<std::string_view> name) { return today_in_zone(name, system_now()); }

std::string now_local_label(std::optional<std::string_view> name, Instant now) {
  CivilTime civil = civil_of(now_in_zone(name, now).local);
  return fmt::format("{} ({}) {:02}:{:02}", format_date(civil.date), kWeekdays[civil.weekday.c_encoding()],
                     civil.clock.hours().count(), civil.clock.minutes().count());
}

std::string now_local_label(std::optional<std::string_view> name) { return now_local_label(name, system_now()); }

// The result can differ from the date written in the text: "2025-03-07T23:30:00+02:00" is 21:30
// UTC, which in a zone three hours ahead is 00:30 on 2025-03-08.
std::optional<std::string> local_date_of(std::string_view instant, std::optional<std::string_view> name) {
  auto at = parse_instant(instant);
  if (!at) return std::nullopt;
  return today_in_zone(name, *at);
}

}  // namespace vantu::store

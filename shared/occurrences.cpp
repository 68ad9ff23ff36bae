/*
 * Reads, writes and evaluates repeat rules, and names the single occurrences they produce. Dates
 * are handled as day numbers counted from 1970-01-01, which makes comparing and stepping plain
 * integer arithmetic. A rule's text is a head, such as "weekly:mon,wed", followed by ";from=" and
 * an anchor date; parsing gives a variant kind plus the anchor. rule_matches_day decides about one
 * day, first_matching_day walks forward with it, and the next-occurrence functions format what it
 * finds. Slots and occurrence ids are built from the same date text, and validate_occurrence_op
 * checks incoming records against them.
 */
#include "shared/occurrences.h"

#include <algorithm>

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::occurrences {

namespace {

// normalize_repeat_rule spells this separator out in a literal of its own, so the two must change
// together.
constexpr std::string_view kFrom = ";from=";
// Days first_matching_day examines, the start included. Parsed rules recur within 366 days, so the
// limit matters for a rule that matches no day, such as a Weekly with no day set.
constexpr int kSearchDays = 1464;
// Monday first, the same numbering as weekday() and Weekly::days; kDayLabels must keep this order
// too.
constexpr std::array<std::string_view, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 7> kDayLabels = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonthLabels = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The longest each month can be: what a yearly rule may name.
constexpr std::array<unsigned, 12> kGreatestMonthLength = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Month and day count from 1, so tables are indexed with month - 1.
struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool is_leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must be 1 to 12, as it indexes the table. February is handled apart because the table
// holds its leap length.
unsigned month_length(std::int64_t year, unsigned month) {
  if (month == 2) return is_leap(year) ? 29 : 28;
  return kGreatestMonthLength[month - 1];
}

// The calendar date of a day number (the inverse of days_from_civil).
Civil civil_from_days(DayNumber z) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
  // lengths follow one formula. Day 0 becomes 719468, giving era 4, doe 135080, yoe 369, doy 306
  // and mp 10, which is 1970-01-01.
  z += 719468;
  // Division truncates toward zero; subtracting 146096 first makes it round down for negative
  // days, so doe stays within 0 to 146096.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the
  // 400-year era.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to a March-based year that began in the previous calendar year,
  // hence the added 1.
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return {y, m, d};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of ASCII digits as a number; nothing for an empty or non-digit text.
std::optional<unsigned> digits_value(std::string_view text) {
  // Nine digits at most, so the value fits a 32-bit unsigned without overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// A number written in its canonical decimal form (no sign, no leading zero)
// within [low, high].
std::optional<unsigned> canonical_number(std::string_view text, unsigned low, unsigned high) {
  // Refusing "02" leaves one spelling per number, so equal rules have equal text.
  if (text.empty() || (text.size() > 1 && text.front() == '0') || text.size() > 3) return std::nullopt;
  auto value = digits_value(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

// Needs two digits on both sides: "09:30" passes, "9:30" and "24:00" do not.
bool is_time_of_day(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return false;
  auto hour = digits_value(text.substr(0, 2));
  auto minute = digits_value(text.substr(3, 2));
  return hour && minute && *hour <= 23 && *minute <= 59;
}

// Names may come in any order but not twice. An empty list fails, so a parsed Weekly has at least
// one day set.
std::optional<Weekly> parse_weekdays(std::string_view list) {
  Weekly weekly;
  while (true) {
    std::size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    auto it = std::find(kDayNames.begin(), kDayNames.end(), name);
    if (it == kDayNames.end()) return std::nullopt;
    auto index = static_cast<std::size_t>(it - kDayNames.begin());
    if (weekly.days[index]) return std::nullopt;
    weekly.days[index] = true;
    if (comma == std::string_view::npos) return weekly;
    // After a trailing comma an empty name is left, which matches no day and rejects the list.
    list.remove_prefix(comma + 1);
  }
}

// The rule kind of a head (the part before ";from=").
std::optional<decltype(RepeatRule::kind)> parse_head(std::string_view head) {
  std::size_t colon = head.find(':');
  if (colon == std::string_view::npos) {
    if (head == "daily") return Daily{};
    return std::nullopt;
  }
  std::string_view name = head.substr(0, colon);
  std::string_view data = head.substr(colon + 1);
  if (name == "every") {
    if (!data.ends_with('d')) return std::nullopt;
    // The lower bound of 2 also keeps zero away from the modulo in rule_matches_day.
    auto n = canonical_number(data.substr(0, data.size() - 1), 2, 366);
    if (!n) return std::nullopt;
    return EveryNDays{static_cast<std::uint16_t>(*n)};
  }
  if (name == "weekly") {
    auto weekly = parse_weekdays(data);
    if (!weekly) return std::nullopt;
    return *weekly;
  }
  if (name == "yearly") {
    if (data.size() != 5 || data[2] != '-') return std::nullopt;
    auto month = digits_value(data.substr(0, 2));
    auto day = digits_value(data.substr(3, 2));
    // The month is checked before it indexes the table. No year is known here, so 02-29 is
    // accepted and 02-30 is not.
    if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > kGreatestMonthLength[*month - 1]) {
      return std::nullopt;
    }
    return Yearly{static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day)};
  }
  if (name == "monthly") {
    // Days 29 to 31 are allowed; rule_matches_day moves them to the end of shorter months.
    auto day = canonical_number(data, 1, 31);
    if (!day) return std::nullopt;
    return Monthly{static_cast<std::uint8_t>(*day)};
  }
  return std::nullopt;
}

// Writes the spelling parse_head accepts. Weekdays come out Monday first, so "weekly:wed,mon" is
// rewritten as "weekly:mon,wed".
std::string format_head(const RepeatRule& rule) {
  struct Writer {
    std::string operator()(const Daily&) const { return "daily"; }
    std::string operator()(const Weekly& w) const {
      std::string out = "weekly:";
      bool first = true;
      for (std::size_t i = 0; i < 7; ++i) {
        if (!w.days[i]) continue;
        if (!first) out += ',';
        out += kDayNames[i];
        first = false;
      }
      return out;
    }
    std::string operator()(const EveryNDays& e) const { return fmt::format("every:{}d", e.n); }
    std::string operator()(const Monthly& m) const { return fmt::format("monthly:{}", m.day); }
    std::string operator()(const Yearly& y) const { return fmt::format("yearly:{:02}-{:02}", y.month, y.day); }
  };
  // The visitor must have an overload for each rule kind, or this does not compile.
  return std::visit(Writer{}, rule.kind);
}

// "007" becomes "7". All zeros become "0", which the range check in parse_head then refuses.
std::string strip_leading_zeros(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

std::string pad_two(std::string_view digits) {
  return digits.size() == 1 ? "0" + std::string(digits) : std::string(digits);
}

// The numbers of a hand-written head in canonical form, where the parts are
// plain digits; anything else is left as it is for the reader to judge.
std::string tidy_numbers(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string_view data = text.substr(colon + 1);
  // The colon's position together with starts_with means that the name is exactly "every".
  // "every:03d" becomes "every:3d".
  if (colon == 5 && text.starts_with("every") && data.size() >= 2 && data.ends_with('d') &&
      all_digits(data.substr(0, data.size() - 1))) {
    return "every:" + strip_leading_zeros(data.substr(0, data.size() - 1)) + "d";
  }
  if (colon == 6 && text.starts_with("yearly")) {
    std::size_t dash = data.find('-');
    if (dash != std::string_view::npos && dash != 0) {
      std::string_view month = data.substr(0, dash);
      std::string_view day = data.substr(dash + 1);
      // Parts longer than two digits are left alone, so "yearly:003-5" is later refused, while
      // "yearly:3-5" becomes "yearly:03-05".
      if (month.size() <= 2 && all_digits(month) && day.size() <= 2 && all_digits(day)) {
        return "yearly:" + pad_two(month) + "-" + pad_two(day);
      }
    }
  }
  if (colon == 7 && text.starts_with("monthly") && all_digits(data)) {
    return "monthly:" + strip_leading_zeros(data);
  }
  return std::string(text);
}

}  // namespace

// Monday is 0. Day 0 was a Thursday, hence the 3. The remainder of a negative day can be negative:
// day -4 gives -1, raised to 6, a Sunday.
int weekday(DayNumber day) {
  auto w = static_cast<int>((day + 3) % 7);
  return w < 0 ? w + 7 : w;
}

// Does no range checks; parse_date makes them before calling. For 1970-01-01 the year becomes
// 1969, era 4, yoe 369, doy 306 and doe 135080, which gives 0.
DayNumber days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  auto yoe = static_cast<unsigned>(year - era * 400);
  unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<DayNumber> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = digits_value(text.substr(0, 4));
  auto month = digits_value(text.substr(5, 2));
  auto day = digits_value(text.substr(8, 2));
  // The month's range is tested before month_length uses it as an index. The real year counts
  // here, so 2023-02-29 is refused.
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > month_length(*year, *month)) {
    return std::nullopt;
  }
  return days_from_civil(*year, *month, *day);
}

// Years 0 to 9999 can be read back by parse_date; others give text it refuses.
std::string format_date(DayNumber day) {
  Civil c = civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

// A 'T' makes the time compulsory, so "2024-05-01T" is refused, while the bare date is a slot
// without a time.
std::optional<OccurrenceSlot> parse_slot(std::string_view text) {
  std::size_t t = text.find('T');
  if (t == std::string_view::npos) {
    auto day = parse_date(text);
    if (!day) return std::nullopt;
    return OccurrenceSlot{*day, std::nullopt};
  }
  std::string_view time = text.substr(t + 1);
  auto day = parse_date(text.substr(0, t));
  if (!day || !is_time_of_day(time)) return std::nullopt;
  return OccurrenceSlot{*day, std::string(time)};
}

// `time` is appended unchecked; a slot that parse_slot can read needs it as HH:MM.
std::string format_slot(DayNumber day, std::optional<std::string_view> time) {
  std::string slot = format_date(day);
  if (time) {
    slot += 'T';
    slot += *time;
  }
  return slot;
}

std::string occurrence_id(std::string_view task_id, std::string_view slot) {
  std::string id(task_id);
  id += '@';
  id += slot;
  return id;
}

std::optional<RepeatRule> parse_repeat_rule(std::string_view text) {
  std::size_t from = text.find(kFrom);
  if (from == std::string_view::npos) return std::nullopt;
  // The date must fill the rest of the text, so anything after it makes the rule invalid.
  auto anchor = parse_date(text.substr(from + kFrom.size()));
  if (!anchor) return std::nullopt;
  auto kind = parse_head(text.substr(0, from));
  if (!kind) return std::nullopt;
  return RepeatRule{*kind, *anchor};
}

std::string format_repeat_rule(const RepeatRule& rule) {
  return format_head(rule) + std::string(kFrom) + format_date(rule.anchor);
}

// Takes a head without an anchor. The fixed date is there to satisfy parse_repeat_rule and is
// dropped again, as only the head is formatted. " monthly:05 " gives "monthly:5".
std::optional<std::string> normalize_repeat_rule(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  // A text that brings its own ";from=" is refused here instead of being mixed with the appended
  // one.
  if (trimmed.find(';') != std::string_view::npos) return std::nullopt;
  auto rule = parse_repeat_rule(tidy_numbers(trimmed) + ";from=2000-01-01");
  if (!rule) return std::nullopt;
  return format_head(*rule);
}

bool rule_matches_day(const RepeatRule& rule, DayNumber day) {
  // The anchor is the earliest possible day but need not match itself: a weekly rule for Monday
  // may be anchored on a Wednesday. It also keeps day - anchor from being negative below.
  if (day < rule.anchor) return false;
  struct Matcher {
    DayNumber day;
    DayNumber anchor;
    bool operator()(const Daily&) const { return true; }
    bool operator()(const Weekly& w) const { return w.days[static_cast<std::size_t>(weekday(day))]; }
    bool operator()(const EveryNDays& e) const { return (day - anchor) % e.n == 0; }
    bool operator()(const Monthly& m) const {
      Civil c = civil_from_days(day);
      // A day the month lacks moves to its last day: monthly:31 falls on 30 April and on 28 or 29
      // February.
      return c.day == std::min<unsigned>(m.day, month_length(c.year, c.month));
    }
    bool operator()(const Yearly& y) const {
      Civil c = civil_from_days(day);
      // A rule for 02-29 falls on 28 February in common years, so it still occurs yearly.
      return c.month == y.month && c.day == std::min<unsigned>(y.day, month_length(c.year, y.month));
    }
  };
  return std::visit(Matcher{day, rule.anchor}, rule.kind);
}

std::optional<DayNumber> first_matching_day(const RepeatRule& rule, DayNumber day) {
  // A day before the anchor starts the search at the anchor; otherwise the given day itself can be
  // the result.
  DayNumber start = std::max(day, rule.anchor);
  for (DayNumber d = start; d < start + kSearchDays; ++d) {
    if (rule_matches_day(rule, d)) return d;
  }
  return std::nullopt;
}

std::optional<std::string> next_occurrence(const std::optional<RepeatRule>& rule, std::optional<std::string_view> time,
                                           DayNumber day, bool strictly_after) {
  if (!rule) return std::nullopt;
  auto found = first_matching_day(*rule, day);
  // A second search is needed only when the first stopped on `day` itself; a later result is
  // already strictly after it.
  if (found && strictly_after && *found == day) found = first_matching_day(*rule, day + 1);
  if (!found) return std::nullopt;
  return format_slot(*found, time);
}

std::optional<std::string> next_occurrence_label(const RepeatRule& rule, std::optional<std::string_view> time,
                                                 DayNumber today) {
  auto found = first_matching_day(rule, today);
  if (!found) return std::nullopt;
  // Not negative, because the search starts no earlier than today.
  DayNumber ahead = *found - today;
  std::string label;
  if (ahead == 0) {
    label = "today";
  } else if (ahead == 1) {
    label = "tomorrow";
  } else if (ahead < 7) {
    // Used for 2 to 6 days ahead; at 7 the name would be today's own weekday, so a date is shown
    // from there on.
    label = kDayLabels[static_cast<std::size_t>(weekday(*found))];
  } else {
    Civil c = civil_from_days(*found);
    label = fmt::format("{} {}", c.day, kMonthLabels[c.month - 1]);
  }
  if (time) {
    label += ' ';
    label += *time;
  }
  return label;
}

std::expected<void, std::string> validate_occurrence_op(std::string_view entity_id, const json::Value& fields,
                                                        bool deleted) {
  // A deletion is accepted whatever its id and fields hold.
  if (deleted) return {};
  const json::Value* task_id = nullptr;
  const json::Value* slot = nullptr;
  const json::Value* done_at = nullptr;
  // Fields that are not an object leave the three pointers null and are reported as a missing
  // task_id.
  if (fields.is_object()) {
    if (auto it = fields.find("task_id"); it != fields.end()) task_id = &*it;
    if (auto it = fields.find("slot"); it != fields.end()) slot = &*it;
    if (auto it = fields.find("done_at"); it != fields.end()) done_at = &*it;
  }
  // Presence and type come before get_ref, which throws when the value is not a string.
  if (!task_id || !task_id->is_string() || task_id->get_ref<const std::string&>().empty()) {
    return std::unexpected("occurrence needs a task_id");
  }
  if (!slot || !slot->is_string()) return std::unexpected("occurrence needs a slot");
  const auto& slot_text = slot->get_ref<const std::string&>();
  if (!parse_slot(slot_text)) return std::unexpected("occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM");
  // Comparing text is enough because parse_slot accepts one spelling per slot. Task "t1" with slot
  // "2024-05-01T09:30" needs the id "t1@2024-05-01T09:30".
  if (entity_id != occurrence_id(task_id->get_ref<const std::string&>(), slot_text)) {
    return std::unexpected("occurrence id must be <task_id>@<slot>");
  }
  // done_at may be missing or null; a string is accepted without reading it as a time.
  if (done_at && !done_at->is_null() && !done_at->is_string()) {
    return std::unexpected("occurrence done_at must be a timestamp or null");
  }
  return {};
}

}  // namespace vantu::occurrences

/*
 * Creates the replay database, loads a rule snapshot and fixes the clock, as separate functions
 * that share no state. The path is claimed on disk before the store may open it, so creation
 * cannot land on a file that was there already. The snapshot is filled by several reads and handed
 * out only after a readiness check. A given time goes through the strict reader below, while a
 * missing one comes from the system clock, and both are written by the same date and fraction
 * helpers.
 */
#include "app/replay/fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "core/rules/store.h"
#include "core/rules/sync.h"
#include "core/store/store_files.h"
#include "core/store/time.h"
#include "core/compose/open.h"
#include "shared/base/json.h"

namespace vantu::replay::fixtures {

namespace {

// Takes the error number as an argument so that a check made here and a failed system call read
// alike: EEXIST ends the message with "File exists".
std::string refusal(std::string_view path, int err) {
  return fmt::format("Refusing to overwrite or create {}: {}", path,
                     std::error_code(err, std::generic_category()).message());
}

constexpr std::string_view kNowShape = "--now needs an ISO civil datetime without an offset, e.g. 2026-09-08T10:00:00";

// Indexed by weekday::c_encoding(), which counts from Sunday as 0, so the order is fixed: Tuesday
// is 2.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

struct CivilDateTime {
  std::chrono::year_month_day date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t nanos = 0;  // the fraction of the second
};

// A strict reader of "YYYY-MM-DD(T|t| )HH:MM[:SS[.fraction]]"; its errors
// name what was wrong, not where.
class CivilReader {
 public:
  // Keeps only a view, so the text must outlive the reader. The position is not rewound, so a
  // reader serves one read().
  explicit CivilReader(std::string_view text) : text_(text) {}

  std::expected<CivilDateTime, std::string> read() {
    using namespace std::chrono;
    CivilDateTime t;
    int year = 0, month = 0, day = 0;
    // The chain follows the order of the text and stops at the first part that fails, whose helper
    // has already set error_.
    if (!number(4, year) || !literal("-") || !number(2, month) || !literal("-") || !number(2, day) || !literal("Tt ") ||
        !number(2, t.hour) || !literal(":") || !number(2, t.minute)) {
      return std::unexpected(error_);
    }
    // Without seconds both they and the fraction stay 0. A fraction is looked for only after
    // seconds, so "10:00.5" stops at the dot and ends as trailing input.
    if (pos_ < text_.size() && text_[pos_] == ':') {
      ++pos_;
      if (!number(2, t.second)) return std::unexpected(error_);
      if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (!fraction(t.nanos)) return std::unexpected(error_);
      }
    }
    if (pos_ != text_.size()) return std::unexpected(std::string("trailing input"));
    t.date = year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
    // The digit counts limit the shape, not the value: "2026-02-30T10:00" gets this far and is
    // refused because ok() knows the calendar. A leap second, 60, is refused too.
    if (!t.date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) {
      return std::unexpected(std::string("input is out of range"));
    }
    return t;
  }

 private:
  bool fail_here() {
    // Relies on pos_ still standing at the character that failed: "2026-0" has run out of text,
    // "2026-0x" has a wrong character.
    error_ = pos_ >= text_.size() ? "premature end of input" : "input contains invalid characters";
    return false;
  }
  // Takes exactly `digits` digits, with no sign or blank. The callers ask for four at most, so the
  // int cannot overflow.
  bool number(std::size_t digits, int& out) {
    out = 0;
    for (std::size_t i = 0; i < digits; ++i, ++pos_) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return fail_here();
      out = out * 10 + (text_[pos_] - '0');
    }
    return true;
  }
  // `any_of` is a set of alternatives, not a word to match: "Tt " accepts one character, any of
  // the three.
  bool literal(std::string_view any_of) {
    if (pos_ >= text_.size() || any_of.find(text_[pos_]) == std::string_view::npos) return fail_here();
    ++pos_;
    return true;
  }
  // One digit or more; digits past the ninth are read and dropped.
  bool fraction(std::int64_t& nanos) {
    std::size_t start = pos_;
    // The first digit is worth 100,000,000 ns, so ".25" adds 200,000,000 and 50,000,000. After
    // nine digits the scale has been divided down to 0, and further digits add nothing.
    std::int64_t scale = 100'000'000;
    for (; pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; ++pos_, scale /= 10) {
      nanos += (text_[pos_] - '0') * scale;
    }
    return pos_ > start || fail_here();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

// ".5" is written ".500": milli-, micro- or nanoseconds, whichever is exact.
std::string fraction_text(std::int64_t nanos) {
  // Tries the coarsest unit first: 500,000,000 gives ".500", 250,000 gives ".000250" and 1,500
  // gives ".000001500".
  if (nanos == 0) return "";
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

std::string date_text(const std::chrono::year_month_day& date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

}  // namespace

std::expected<void, std::string> init_db(std::string_view path) {
  std::string p(path);
  // c_str() ends at the first NUL, so a path holding one would create a file under a shorter name
  // than the one reported.
  if (p.find('\0') != std::string::npos) return std::unexpected(refusal(path, EINVAL));
  // O_EXCL: an existing file, even an empty one, is refused, never reused.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // errno is read at once, before another call can change it.
  if (fd < 0) return std::unexpected(refusal(path, errno));
  ::close(fd);
  // SQLite reads a name beginning "file:" as a URI, which could name another,
  // existing file; "./" keeps it the file just made.
  const std::string sqlite_name = p.starts_with("file:") ? "./" + p : p;
  // SQLite deletes a journal beside a new store and opens its -wal and -shm:
  // what stands there is judged first, and the empty file made is taken back.
  if (auto files = store::judge_store_files(sqlite_name, store::StoreOwner::User); !files) {
    ::unlink(p.c_str());
    return std::unexpected(fmt::format("Initialize {}: {}", path, files.error()));
  }
  // The file is still zero bytes long here, which SQLite accepts as an empty database.
  auto store = store::open(sqlite_name);
  if (!store) return std::unexpected(fmt::format("Initialize {}: {}", path, store::sqlite_error_message(store.error())));
  return {};
}

std::string init_db_report(std::string_view path, bool as_json) {
  if (!as_json) return fmt::format("Initialized {}\n", path);
  json::Value report = json::Value::object();
  report["initialized"] = std::string(path);
  return json::dump(report) + "\n";
}

std::expected<rules::RuleSnapshot, std::string> rules_snapshot(store::Store& store, std::string_view owner) {
  // Checked before the first read, so a refused owner causes no query.
  if (owner != rules::kLocalOwner && owner != "user:eval") {
    return std::unexpected(
        std::string("--rules-owner must be local or user:eval; replay never discovers a signed-in account"));
  }
  rules::RuleSnapshot snapshot;
  snapshot.owner = std::string(owner);
  auto all = rules::list_rules(store, owner);
  if (!all) return std::unexpected(all.error().message());
  snapshot.rules = std::move(*all);
  auto effective = rules::effective_rules(store, owner);
  if (!effective) return std::unexpected(effective.error().message());
  snapshot.effective = std::move(*effective);
  auto operations = rules::list_operations(store, owner, -1);
  if (!operations) return std::unexpected(operations.error().message());
  snapshot.operations = std::move(*operations);
  auto ready = rules::is_initialized(store, owner);
  if (!ready) return std::unexpected(ready.error().message());
  snapshot.ready = *ready;
  // Comes last because it judges the filled snapshot, including the `ready` flag read just above.
  // An earlier failure returns its own message and drops the partly filled snapshot.
  if (auto usable = rules::check_ready(snapshot); !usable) return std::unexpected(usable.error());
  return snapshot;
}

std::expected<FrozenClock, std::string> frozen_now(std::optional<std::string_view> value) {
  using namespace std::chrono;
  if (!value) {
    // The clock is read once and both texts are derived from this instant, so they cannot fall on
    // different seconds.
    auto instant = system_clock::now();
    auto seconds_part = floor<seconds>(instant);
    auto day = floor<days>(seconds_part);
    year_month_day date{day};
    hh_mm_ss clock{seconds_part - day};
    // floor rounds down, so this remainder is never negative and stays below one second.
    auto nanos = duration_cast<nanoseconds>(instant - seconds_part).count();
    return FrozenClock{store::now_local_label(std::nullopt, seconds_part),
                       fmt::format("{}T{:02}:{:02}:{:02}{}Z", date_text(date), clock.hours().count(),
                                   clock.minutes().count(), clock.seconds().count(), fraction_text(nanos))};
  }
  std::string_view text = *value;
  bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The search starts after the ten characters of the date, whose own hyphens would otherwise
  // count as an offset. The size test comes first because substr throws when its start lies past
  // the end.
  bool offset = text.size() > 10 && text.substr(10).find_first_of("Zz+-[]") != std::string_view::npos;
  // 16 is the length of "2026-09-08T10:00", the shortest form the reader accepts.
  if (!ascii || text.size() < 16 || offset) return std::unexpected(std::string(kNowShape));
  auto civil = CivilReader(text).read();
  if (!civil) return std::unexpected("Invalid --now civil datetime: " + civil.error());
  std::string date = date_text(civil->date);
  // The reader has already refused impossible dates, so the conversion to sys_days yields the real
  // weekday.
  std::string_view day_name = kWeekdays[std::chrono::weekday(sys_days(civil->date)).c_encoding()];
  // "2026-09-08 10:00:05.25" becomes "2026-09-08 (Tuesday) 10:00" and "2026-09-08T10:00:05.250".
  // The second has no "Z", since a civil time names no zone.
  return FrozenClock{fmt::format("{} ({}) {:02}:{:02}", date, day_name, civil->hour, civil->minute),
                     fmt::format("{}T{:02}:{:02}:{:02}{}", date, civil->hour, civil->minute, civil->second,
                                 fraction_text(civil->nanos))};
}

}  // namespace vantu::replay::fixtures

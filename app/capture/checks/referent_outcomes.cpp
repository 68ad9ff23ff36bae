/*
 * Keeps one tally of outcomes in memory, mirrors it to a JSON file and posts it as a report.
 * load_counts installs the tally; the recording functions then change it in place and write the
 * whole of it out again. A report takes three steps: claim_attempt stamps the time and copies the
 * counts, the POST carries that copy, and subtract_reported lowers the live counts by the same
 * copy. Reading the file back is all or nothing, so a malformed member leaves a fresh, zero tally.
 */
#include "app/capture/checks/referent_outcomes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "app/base/clock.h"
#include "app/base/logging.h"
#include "core/base/paths.h"

namespace vantu::referent_outcomes {
namespace {

auto log() { return logging::logger(kTarget); }

// Seventeen counts and a time are well under a kilobyte.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The path is kept with the counts, so code that finds a state installed also knows where to write
// it.
struct Installed {
  std::filesystem::path path;
  Saved saved;
};

// The one record; its mutex is held for every change and its file write.
struct Record {
  // Not recursive: code holding it must not call record, current or another function that locks
  // it. save takes no lock, which is why it can be called with this held.
  std::mutex mutex;
  std::optional<Installed> state;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
Record& record_state() {
  static Record r;
  return r;
}

json::Value buckets_json(const Buckets& buckets) {
  json::Value out = json::Value::array();
  for (auto n : buckets) out.push_back(n);
  return out;
}

// The position in the array is the bucket's number, so a shorter or longer array is refused, not
// padded or cut.
std::expected<Buckets, std::string> read_buckets(const json::Node& node, std::string_view name) {
  if (!node.is_array() || node.elements().size() != kBuckets) {
    return std::unexpected(fmt::format("`{}` is not an array of {} whole numbers", name, kBuckets));
  }
  Buckets out{};
  for (std::size_t i = 0; i < kBuckets; ++i) {
    auto n = json::read_u64(node.elements()[i]);
    if (!n) return std::unexpected(n.error().message);
    out[i] = *n;
  }
  return out;
}

std::expected<Counts, std::string> read_counts(const json::Node& node) {
  if (!node.is_object()) return std::unexpected(std::string("`counts` is not an object"));
  // The order matters: the loops further down pick members by their index here, 0 to 2 for the
  // bucket arrays, 3 and 4 for the single counts.
  static constexpr std::array<std::string_view, 5> kNames{"acted", "declined", "undecided", "unavailable",
                                                          "without_confidence"};
  std::array<const json::Node*, 5> seen{};
  for (const auto& [name, value] : node.members()) {
    auto it = std::ranges::find(kNames, name);
    // Members of other names are skipped, even repeated ones; only the five known names are
    // checked for duplicates.
    if (it == kNames.end()) continue;
    auto& slot = seen[static_cast<std::size_t>(it - kNames.begin())];
    if (slot != nullptr) return std::unexpected(fmt::format("duplicate field `{}`", name));
    slot = &value;
  }
  // Past this loop no pointer in `seen` is null, which the dereferences below rely on.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] == nullptr) return std::unexpected(fmt::format("missing field `{}`", kNames[i]));
  }
  Counts counts;
  for (auto [buckets, i] : {std::pair{&counts.acted, 0}, {&counts.declined, 1}, {&counts.undecided, 2}}) {
    auto read = read_buckets(*seen[i], kNames[i]);
    if (!read) return std::unexpected(read.error());
    *buckets = *read;
  }
  for (auto [count, i] : {std::pair{&counts.unavailable, 3}, {&counts.without_confidence, 4}}) {
    auto n = json::read_u64(*seen[i]);
    if (!n) return std::unexpected(n.error().message);
    *count = *n;
  }
  return counts;
}

void lower(Buckets& counts, const Buckets& by) {
  // The counts are unsigned, so taking 5 from 3 would wrap to a huge number; taking min(3, 5)
  // leaves 0.
  for (std::size_t i = 0; i < kBuckets; ++i) counts[i] -= std::min(counts[i], by[i]);
}

bool all_zero(const Counts& c) {
  auto zero = [](const Buckets& b) { return std::ranges::all_of(b, [](std::uint64_t n) { return n == 0; }); };
  return zero(c.acted) && zero(c.declined) && zero(c.undecided) && c.unavailable == 0 && c.without_confidence == 0;
}

std::uint64_t unix_seconds(const lib::Clock& clock) {
  auto since = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a time far in
  // the future.
  return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

// The report's claim: the attempt is recorded before the lock is let go,
// so two reports started close together cannot both send.
std::optional<Counts> claim_attempt(std::uint64_t now) {
  Record& r = record_state();
  std::lock_guard lock(r.mutex);
  if (!r.state) return std::nullopt;
  Saved& saved = r.state->saved;
  if (all_zero(saved.counts)) return std::nullopt;
  if (saved.last_attempt_unix) {
    // A stored time later than `now` counts as zero seconds ago, since the unsigned difference
    // would wrap. With a last attempt at 1000, 4599 is still refused (3599 s) and 4600 passes.
    std::uint64_t since = now > *saved.last_attempt_unix ? now - *saved.last_attempt_unix : 0;
    if (since < static_cast<std::uint64_t>(kReportInterval.count())) return std::nullopt;
  }
  // Stamped before anything is sent, so an attempt that fails uses up the hour too.
  saved.last_attempt_unix = now;
  save(r.state->path, saved);
  return saved.counts;
}

}  // namespace

// The caller must rule out NaN: clamp lets it through, and converting it to an integer is
// undefined.
std::size_t bucket_of(double confidence) {
  double v = std::clamp(confidence, 0.0, 1.0);
  if (v >= 1.0) return kBuckets - 1;
  // 0.19999 gives floor(0.99995) = 0, 0.2 gives 1 and 0.8 gives 4. The min holds the index inside
  // the array whatever the rounding.
  return std::min(kBuckets - 1, static_cast<std::size_t>(std::floor(v * static_cast<double>(kBuckets))));
}

// Serves both the report and the file. A count added here but not in read_counts would be written,
// then skipped as unknown on the next load.
json::Value counts_body(const Counts& counts) {
  json::Value out = json::Value::object();
  out["acted"] = buckets_json(counts.acted);
  out["declined"] = buckets_json(counts.declined);
  out["undecided"] = buckets_json(counts.undecided);
  out["unavailable"] = counts.unavailable;
  out["without_confidence"] = counts.without_confidence;
  return out;
}

json::Value to_json(const Saved& saved) {
  json::Value out = json::Value::object();
  out["counts"] = counts_body(saved.counts);
  out["last_attempt_unix"] = saved.last_attempt_unix ? json::Value(*saved.last_attempt_unix) : json::Value(nullptr);
  return out;
}

std::expected<Saved, std::string> read_saved(std::string_view text) {
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(node.error().text(text));
  if (!node->is_object()) return std::unexpected(std::string("the counts file is not an object"));
  Saved saved;
  if (const json::Node* counts = node->find("counts")) {
    auto read = read_counts(*counts);
    if (!read) return std::unexpected(read.error());
    saved.counts = *read;
  }
  if (const json::Node* last = node->find("last_attempt_unix")) {
    auto read = json::read_opt_u64(*last);
    if (!read) return std::unexpected(read.error().message);
    saved.last_attempt_unix = *read;
  }
  return saved;
}

void load_counts(const std::filesystem::path& data_dir) {
  std::filesystem::path path = data_dir / kFileName;
  Saved saved;
  auto text = paths::read_own_file(path, kMaxFileBytes);
  if (text) {
    // A parse error is dropped without a log line, and `saved` keeps its defaults: a bad count
    // also discards the attempt time.
    if (auto read = read_saved(*text)) saved = std::move(*read);
  } else if (text.error() != std::errc::no_such_file_or_directory) {
    // A missing file is the ordinary first start and stays silent; other read errors are logged.
    log()->warn("referent: {} is not read ({}); the counts start from zero", path.string(), text.error().message());
  }
  Record& r = record_state();
  // Locked only after the file was read, so a slow disk does not hold up recording. The install
  // replaces whatever was in memory.
  std::lock_guard lock(r.mutex);
  r.state = Installed{std::move(path), std::move(saved)};
}

// The file stays on disk, so a later load_counts brings the same counts back.
void forget_counts() {
  Record& r = record_state();
  std::lock_guard lock(r.mutex);
  r.state.reset();
}

std::optional<Saved> current() {
  Record& r = record_state();
  std::lock_guard lock(r.mutex);
  if (!r.state) return std::nullopt;
  return r.state->saved;
}

void record(Outcome outcome, std::optional<double> confidence) {
  Record& r = record_state();
  std::lock_guard lock(r.mutex);
  if (!r.state) return;
  Counts& counts = r.state->saved.counts;
  // Finite but out of range still has a bucket: 7.0 is clamped into the last one. NaN and the
  // infinities go to the else branch.
  if (confidence && std::isfinite(*confidence)) {
    Buckets& kind = outcome == Outcome::Acted ? counts.acted
                    : outcome == Outcome::Declined ? counts.declined
                                                   : counts.undecided;
    ++kind[bucket_of(*confidence)];
  } else {
    ++counts.without_confidence;
  }
  save(r.state->path, r.state->saved);
}

void record_unavailable() {
  Record& r = record_state();
  std::lock_guard lock(r.mutex);
  if (!r.state) return;
  ++r.state->saved.counts.unavailable;
  save(r.state->path, r.state->saved);
}

// After a failed write memory is ahead of the file; the next save that succeeds writes the full
// state and catches up.
void save(const std::filesystem::path& path, const Saved& saved) {
  if (!paths::write_own_file(path, json::dump(to_json(saved)))) {
    log()->warn("referent: the outcome counts could not be saved");
  }
}

// If the snapshot held no unavailable outcomes and three came in during the POST, 3 - min(3, 0)
// leaves those three for the next report. The attempt time is not touched.
void subtract_reported(const Counts& snapshot) {
  Record& r = record_state();
  std::lock_guard lock(r.mutex);
  if (!r.state) return;
  Counts& c = r.state->saved.counts;
  lower(c.acted, snapshot.acted);
  lower(c.declined, snapshot.declined);
  lower(c.undecided, snapshot.undecided);
  c.unavailable -= std::min(c.unavailable, snapshot.unavailable);
  c.without_confidence -= std::min(c.without_confidence, snapshot.without_confidence);
  save(r.state->path, r.state->saved);
}

void send_report(std::shared_ptr<net::HttpClient> http, const lib::Clock& clock) {
  // A build without the service has nobody to report to.
  auto base = net::ai_gateway_base_url();
  if (!http || !base) return;
  // Asked for before the claim, so being signed out does not use up the hour.
  auto token = firebase_auth::id_token_blocking(process_auth());
  if (!token) return;
  auto snapshot = claim_attempt(unix_seconds(clock));
  if (!snapshot) return;

  net::HttpRequest request;
  request.method = "POST";
  request.url = *base + "/referent-outcomes";
  request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  request.body = json::dump(counts_body(*snapshot));
  request.timeout = kReportTimeout;
  auto answer = http->send(request);
  // With another status, even 200, or no answer, the counts stay whole and go out again with a
  // later attempt.
  if (answer && answer->status == 204) {
    subtract_reported(*snapshot);
    return;
  }
  log()->warn("referent: the outcome report was not accepted ({}); keeping the counts",
              answer ? std::to_string(answer->status) : answer.error());
}

void send_report(std::shared_ptr<net::HttpClient> http) {
  // May live on this stack, because the call below returns only when the report is over.
  lib::SystemClock clock;
  send_report(std::move(http), clock);
}

}  // namespace vantu::referent_outcomes

// The referent service's outcome counts: how its guesses turned out, split
// by the confidence it gave, kept in referent-outcomes.json after every
// change and reported to the sync service at most once an hour, lowered by
// what the service acknowledged.
//
// One process-wide record behind its own mutex, empty until load_counts
// ran; while it is empty, recording and reporting do nothing. Every change
// and its file write happen under that mutex, so the file always holds one
// state of the counts; no lock is held while the report is on the network.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
}
namespace vantu::lib {
class Clock;
}

namespace vantu::referent_outcomes {

inline constexpr std::string_view kTarget = "vantu_lib::referent_outcomes";
inline constexpr std::string_view kFileName = "referent-outcomes.json";
inline constexpr std::size_t kBuckets = 5;
// The least time between two report attempts.
inline constexpr std::chrono::seconds kReportInterval{3600};
inline constexpr std::chrono::seconds kReportTimeout{15};

using Buckets = std::array<std::uint64_t, kBuckets>;

struct Counts {
  Buckets acted{};     // the organizer acted on the service's choice
  Buckets declined{};  // the service chose, the user was asked anyway
  Buckets undecided{};  // the service gave no usable choice
  std::uint64_t unavailable = 0;  // unreachable, refused, unreadable or late
  std::uint64_t without_confidence = 0;  // outcomes without a finite confidence
  bool operator==(const Counts&) const = default;
};

struct Saved {
  Counts counts;
  std::optional<std::uint64_t> last_attempt_unix;  // when a report was last tried
  bool operator==(const Saved&) const = default;
};

enum class Outcome { Acted, Declined, Undecided };

// The bucket of a finite confidence: clamped to [0, 1], 1 in the last
// bucket, any other v in floor(v * 5).
std::size_t bucket_of(double confidence);

// {"acted","declined","undecided","unavailable","without_confidence"}: the
// report's body and the file's "counts".
json::Value counts_body(const Counts& counts);
// {"counts", "last_attempt_unix"}, written without white space.
json::Value to_json(const Saved& saved);
// The file's form: a missing "counts" is zero counts, a missing attempt none;
// inside "counts" all five members are required and none may repeat.
std::expected<Saved, std::string> read_saved(std::string_view text);

// Installs the counts of `data_dir`/referent-outcomes.json, read as a file
// of ours (paths::read_own_file); zero counts and no attempt when the file
// is missing or does not read (it stays on disk until the next save
// replaces it). A file there that is no file of ours (a link, a FIFO,
// another user's) is logged and never read.
void load_counts(const std::filesystem::path& data_dir);
// Empties the record again, as before load_counts (for tests).
void forget_counts();
// A copy of the installed record, or none before load_counts.
std::optional<Saved> current();

// One outcome, in the bucket of its confidence (or without_confidence when
// there is none or it is not finite); saved at once.
void record(Outcome outcome, std::optional<double> confidence);
// One outcome where the service could not help; saved at once.
void record_unavailable();

// Writes `saved` over `path` as a file of ours (paths::write_own_file:
// through a new temporary beside it and a rename, never through a link nor
// over another user's file); a failure is logged, never raised.
void save(const std::filesystem::path& path, const Saved& saved);

// Lowers every count by the snapshot's, never below zero, and saves:
// outcomes recorded while the report was on its way stay counted.
void subtract_reported(const Counts& snapshot);

// The report: signed in, something to report and no attempt in the last
// hour by `clock`, the attempt time is saved and the counts POSTed to the
// built-in service's /ai/referent-outcomes; only a 204 lowers the counts.
// Blocks for at most the token refresh and 15 s.
void send_report(std::shared_ptr<net::HttpClient> http, const lib::Clock& clock);
// The same on the wall clock.
void send_report(std::shared_ptr<net::HttpClient> http);

}  // namespace vantu::referent_outcomes

// The capture payload: everything one capture carries from its transcript to
// its commit, cancellation or discard, and its JSON text as capture recovery
// saves it in the `payload` column of `capture_recovery`.
//
// 25 members travel in the text, always all of them and in declared order;
// five live only in memory (`started`, `held_answer`, `audio_wav`,
// `confirmed`, `daily_plan_day`) and are never written or read. The reader
// takes the object form the writer produces (unknown keys skipped, a repeated
// key refused) and the older array form (the members by position, at least
// the first 19); any failure yields no payload at all. A payload has one
// owner at a time: every hand-over is a full copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/capture/records/records.h"
#include "core/language/llm_response.h"
#include "core/rules/snapshot.h"

namespace vantu::capture_recovery {

// Milliseconds of transcription: kept whole even past 64 bits.
using SttMillis = unsigned __int128;

struct Pending {
  // ---- Written, in this order (field numbers 0 to 24) ----
  std::string capture_id;  // a ULID; also the recovery row's and the capture row's id
  std::string created_at;  // UTC, YYYY-MM-DDTHH:MM:SS[.fraction]Z
  AccountStamp account;    // who was signed in when the capture began
  std::string input_kind;  // "voice", "plan", "typed", or a spoken re-plan's kind
  bool recovery_retry = false;
  std::string transcript;  // after the user-dictionary corrections
  std::optional<std::string> clip_text;
  std::optional<std::string> clip_image_png_b64;
  std::optional<std::string> screenshot_jpeg_b64;
  std::optional<std::string> code_context;
  std::optional<std::string> github_history;
  std::vector<prompt::Clarification> clarifications;              // the questions open now
  std::vector<std::pair<std::string, std::string>> answers;        // (question, answer), oldest first
  SttMillis stt_ms = 0;                                            // 0 for a typed capture
  std::optional<double> stt_audio_seconds;
  std::optional<double> stt_cost_usd;
  std::uint64_t gen = 0;  // the capture generation this run belongs to
  rules::RuleSnapshot rules_snapshot;
  std::vector<std::string> notes;
  std::optional<prompt::ResearchRequest> held_research;
  bool include_agents = false;
  bool reask_without_agents = false;
  bool plan_only = false;
  std::vector<pipeline::Guard> guards;  // in the order they fired
  std::optional<std::string> language;  // two-letter code the guards phrase in

  // ---- In memory only ----
  std::chrono::steady_clock::time_point started;
  std::optional<prompt::LlmResponse> held_answer;  // kept while the user confirms it
  std::optional<std::vector<std::uint8_t>> audio_wav;
  bool confirmed = false;
  // The day the daily-plan scheduler fired this capture for; none for every
  // other capture. Its end (landed, dismissed, declined) marks that day.
  std::optional<std::string> daily_plan_day;

  bool operator==(const Pending&) const = default;
};

inline constexpr std::size_t kPendingFieldCount = 25;
// The array form must hold at least `capture_id` to `notes`.
inline constexpr std::size_t kPendingRequiredPositions = 19;

// The compact JSON text of the 25 written members. The failure path is the
// writer's; no member produces one.
std::expected<std::string, std::string> serialize_pending(const Pending& pending);

// A payload from its JSON text, or the reader's message with its position.
// The in-memory members come back as a fresh read: `started` now, no held
// answer, no recording, not confirmed, no daily plan's day.
std::expected<Pending, std::string> parse_pending(std::string_view text);

// The field number (0 to 24) of a written member's key, matched exactly; none
// for any other text.
std::optional<std::size_t> pending_field_index(std::string_view key);

// An independent copy of all 30 members; changing it never changes `pending`.
Pending clone_pending(const Pending& pending);

// The decimal digits of a transcription time.
std::string stt_millis_text(SttMillis value);

}  // namespace vantu::capture_recovery

namespace vantu::pipeline {

// `now` in UTC as the program writes every instant (lib::consent_time_text),
// to the millisecond: "2026-12-16T10:31:21.12Z", "2026-12-16T10:31:21Z" on
// the second. A payload's `created_at`. Readers take rows written earlier
// with three digits ("...:21.120Z") as they are.
std::string utc_now_rfc3339(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace vantu::pipeline

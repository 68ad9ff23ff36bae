// Asking the sync service's referent endpoint which task the user's words
// mean, before the unnamed-task guard asks the user: the request and its
// body, the reading of the answer, the deadline, and the three outcome
// notes that feed the outcome counts and their log lines. Nothing here
// fails towards the caller: every problem ends in "ask the user".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "app/capture/records/previous_turn.h"
#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
}
namespace vantu::lib {
class BlockingPool;
}

namespace vantu::referent {

inline constexpr std::string_view kTarget = "vantu_lib::referent";
// The confidence from which the organizer acts on the service's choice.
inline constexpr double kActFloor = 0.97;
// The time the organizer allows the whole exchange, token refresh included.
inline constexpr std::chrono::milliseconds kDeadline{1500};
inline constexpr std::size_t kMaxCandidates = 30;

// One task offered to the service.
struct ReferentCandidate {
  std::string id;
  std::string title;
  std::optional<std::string> status;
};

// The service's pick: always one of the offered ids, byte for byte.
struct ReferentChoice {
  std::string id;
  std::optional<double> confidence;
  bool operator==(const ReferentChoice&) const = default;
};

// What one exchange gave: the answer's JSON, no request at all (no key or
// no id token), or the failure's text for the log.
struct ReferentReply {
  struct Unavailable {};
  struct Failed {
    std::string text;
  };
  std::variant<json::Value, Unavailable, Failed> result;
};

// {"said", "previous": {"they_said", "vantu_replied", "tasks_named"},
// "candidates": [{"id","title","status"}]}, members in that order; without
// a previous turn its texts are null and its tasks empty.
json::Value build_request(std::string_view said, const std::optional<pipeline::PreviousTurn>& previous,
                          std::span<const ReferentCandidate> candidates);

// The answer's "confidence" when it is a JSON number, else none.
std::optional<double> read_confidence(const json::Value& answer);

// The offered candidate the answer's "choice" names, with its confidence;
// none for "none", a non-string, a non-object answer, or an id never
// offered (that last one logged as a warning).
std::optional<ReferentChoice> parse_choice(const json::Value& answer, std::span<const ReferentCandidate> candidates);

// POST <built-in service>/ai/referent with the signed-in account's id token.
// The exchange ends by `deadline` at the latest (its time-out is the time
// left then) and at once when `stop` fires. Blocks the calling thread.
ReferentReply ask_service(const net::HttpClient& http, std::string_view said,
                          const std::optional<pipeline::PreviousTurn>& previous,
                          std::span<const ReferentCandidate> candidates, std::stop_token stop,
                          std::chrono::steady_clock::time_point deadline);

// The outcome notes: each moves its process-wide counter and the persisted
// counts, then logs one info line ending in the three counters.
void note_acted(std::optional<double> confidence);
void note_declined(std::string_view reason, std::optional<double> confidence);
void note_undecided(bool unavailable, std::string_view text, std::uint64_t elapsed_ms,
                    std::optional<double> confidence);

// The referent step: ask_service on `pool`, raced against `allowed` from
// now. A late answer is abandoned and noted as unavailable ("no answer
// before the deadline"); failures and undecided answers are noted too; no
// key or token notes nothing. The choice, or none: ask the user.
std::optional<ReferentChoice> resolve(lib::BlockingPool& pool, std::shared_ptr<net::HttpClient> http,
                                      std::string said, std::optional<pipeline::PreviousTurn> previous,
                                      std::vector<ReferentCandidate> candidates, std::chrono::milliseconds allowed);

// " at 0.97" for a confidence, "" without one: how log lines show it.
std::string confidence_text(std::optional<double> confidence);

}  // namespace vantu::referent

/*
 * Asks a remote service which of the offered tasks a spoken phrase refers to, and keeps totals of
 * how that went. resolve runs ask_service on a pool thread and waits until a deadline; ask_service
 * builds the request, sends it and returns parsed JSON or a reason for having none. Back in
 * resolve, parse_choice accepts only an offered id. The note functions raise the process-wide
 * totals, record the outcome and write one log line.
 */
#include "app/capture/checks/referent.h"

#include <future>
#include <utility>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/accounts/refresh.h"
#include "app/capture/checks/referent_outcomes.h"
#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "app/base/config.h"
#include "app/base/logging.h"
#include "app/base/runtime.h"
#include "app/accounts/service_client.h"

namespace vantu::referent {
namespace {

using SteadyClock = std::chrono::steady_clock;

auto log() { return logging::logger(kTarget); }

// Process-wide, never persisted: they only feed the notes' log lines.
std::atomic<std::uint64_t> g_acted{0};
// Covers both a declined choice and an answer that decided nothing, so it is raised in two of the
// note functions.
std::atomic<std::uint64_t> g_asked{0};
std::atomic<std::uint64_t> g_unavailable{0};

// The three totals are loaded one after another, so with notes arriving on several threads a line
// may combine values from slightly different moments.
void log_note(std::string_view head) {
  log()->info("{} - acted {}, asked {}, unavailable {}", head, g_acted.load(), g_asked.load(), g_unavailable.load());
}

std::uint64_t elapsed_ms(SteadyClock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// The leading space belongs to the result, so callers can append it directly: 0.5 gives " at 0.50"
// and no confidence adds nothing.
std::string confidence_text(std::optional<double> confidence) {
  return confidence ? fmt::format(" at {:.2f}", *confidence) : std::string();
}

// The shape is the same with or without a previous turn: without one, both texts are null and
// tasks_named is an empty array, so no key is ever missing.
json::Value build_request(std::string_view said, const std::optional<pipeline::PreviousTurn>& previous,
                          std::span<const ReferentCandidate> candidates) {
  json::Value prev = json::Value::object();
  prev["they_said"] = previous ? json::Value(previous->said) : json::Value(nullptr);
  prev["vantu_replied"] = previous ? json::Value(previous->replied) : json::Value(nullptr);
  json::Value named = json::Value::array();
  if (previous) {
    // Only the ids of the previously named tasks are sent; their titles are left out.
    for (const auto& [id, title] : previous->named_tasks) named.push_back(id);
  }
  prev["tasks_named"] = std::move(named);
  json::Value offered = json::Value::array();
  for (const auto& c : candidates) {
    json::Value one = json::Value::object();
    one["id"] = c.id;
    one["title"] = c.title;
    one["status"] = c.status ? json::Value(*c.status) : json::Value(nullptr);
    offered.push_back(std::move(one));
  }
  json::Value body = json::Value::object();
  body["said"] = std::string(said);
  body["previous"] = std::move(prev);
  body["candidates"] = std::move(offered);
  return body;
}

// Accepts any JSON number without checking its range, and gives none for a missing or non-numeric
// member.
std::optional<double> read_confidence(const json::Value& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find("confidence");
  if (it == answer.end() || !it->is_number()) return std::nullopt;
  // Unsigned is tested before signed so that a whole number above the int64 range is not read
  // through the signed type.
  if (it->is_number_unsigned()) return static_cast<double>(it->get<std::uint64_t>());
  if (it->is_number_integer()) return static_cast<double>(it->get<std::int64_t>());
  return it->get<double>();
}

// No choice can mean an answer of the wrong shape, a plain "none" or an unknown id; only the last
// is logged as a warning. The returned id is copied from the candidate list.
std::optional<ReferentChoice> parse_choice(const json::Value& answer, std::span<const ReferentCandidate> candidates) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find("choice");
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  const auto& choice = it->get_ref<const std::string&>();
  if (choice == "none") return std::nullopt;
  for (const auto& c : candidates) {
    if (c.id == choice) return ReferentChoice{c.id, read_confidence(answer)};
  }
  log()->warn("referent: answered with an id that was never offered - asking");
  return std::nullopt;
}

ReferentReply ask_service(const net::HttpClient& http, std::string_view said,
                          const std::optional<pipeline::PreviousTurn>& previous,
                          std::span<const ReferentCandidate> candidates, std::stop_token stop,
                          SteadyClock::time_point deadline) {
  // Always the built-in service: the user's own sync address never sees
  // what they said.
  auto base = net::ai_gateway_base_url();
  // A missing address, key or token means that no question was sent. That is kept apart from
  // Failed because resolve treats it as neither an error nor a count.
  if (!base) return {ReferentReply::Unavailable{}};
  auto key = lib::read_config_var(firebase_auth::kApiKeyVariable);
  if (!key) return {ReferentReply::Unavailable{}};
  auto token = firebase_auth::id_token(process_auth(), *key);
  if (!token) return {ReferentReply::Unavailable{}};

  // Measured after the token is fetched, since that may have used up some of the time. The cast
  // drops fractions, so less than one millisecond left counts as none.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left <= std::chrono::milliseconds(0) || stop.stop_requested()) {
    return {ReferentReply::Failed{"no answer before the deadline"}};
  }
  net::HttpRequest request;
  request.method = "POST";
  request.url = *base + "/referent";
  request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  request.body = json::dump(build_request(said, previous, candidates));
  // The caller owns the deadline and stops this exchange when it passes; the
  // transport's own limit only backs that up, so it never races it.
  request.timeout = left + std::chrono::seconds(1);
  auto answer = http.send(request, std::move(stop));
  if (!answer) return {ReferentReply::Failed{fmt::format("could not be asked ({})", answer.error())}};
  if (answer->status < 200 || answer->status > 299) {
    return {ReferentReply::Failed{fmt::format("answered {}", sync_loop::status_text(answer->status))}};
  }
  // Any valid JSON passes here, even a bare number; whether it holds a choice is judged later, by
  // parse_choice.
  auto value = json::parse(answer->body);
  if (!value) return {ReferentReply::Failed{"replied in a shape this does not know"}};
  return {std::move(*value)};
}

// resolve returns a choice without counting it, so a caller that acts on one has to call this for
// the total to include it.
void note_acted(std::optional<double> confidence) {
  ++g_acted;
  referent_outcomes::record(referent_outcomes::Outcome::Acted, confidence);
  log_note("referent: acted" + confidence_text(confidence));
}

void note_declined(std::string_view reason, std::optional<double> confidence) {
  ++g_asked;
  referent_outcomes::record(referent_outcomes::Outcome::Declined, confidence);
  log_note(fmt::format("referent: declined ({}){}", reason, confidence_text(confidence)));
}

// In the unavailable case the confidence reaches only the log line, not the recorded outcome.
void note_undecided(bool unavailable, std::string_view text, std::uint64_t ms, std::optional<double> confidence) {
  if (unavailable) {
    ++g_unavailable;
    referent_outcomes::record_unavailable();
  } else {
    ++g_asked;
    referent_outcomes::record(referent_outcomes::Outcome::Undecided, confidence);
  }
  log_note(fmt::format("referent: {}{} in {} ms", text, confidence_text(confidence), ms));
}

// Blocks the calling thread for about the allowed time at most. Each ending without a usable
// choice returns none, so the reason is found only in the log and the totals.
std::optional<ReferentChoice> resolve(lib::BlockingPool& pool, std::shared_ptr<net::HttpClient> http,
                                      std::string said, std::optional<pipeline::PreviousTurn> previous,
                                      std::vector<ReferentCandidate> candidates, std::chrono::milliseconds allowed) {
  if (!http) return std::nullopt;
  // Taken before the job is handed to the pool, so time spent waiting for a free thread counts
  // against the allowance as well.
  const auto start = SteadyClock::now();
  const auto deadline = start + allowed;
  // The job may outlive this call when the deadline passes: it owns copies
  // of everything it reads, and the stop abandons its exchange.
  auto offered = std::make_shared<const std::vector<ReferentCandidate>>(std::move(candidates));
  std::stop_source stop;
  auto pending = pool.spawn([http, said = std::move(said), previous = std::move(previous), offered,
                             token = stop.get_token(), deadline] {
    return ask_service(*http, said, previous, *offered, token, deadline);
  });
  // The job is given the same deadline, so one that starts too late sees no time left and returns
  // without sending anything.
  if (pending.wait_until(deadline) != std::future_status::ready) {
    stop.request_stop();
    note_undecided(true, "no answer before the deadline", elapsed_ms(start), std::nullopt);
    return std::nullopt;
  }
  auto done = pending.get();
  const std::uint64_t ms = elapsed_ms(start);
  // This error comes from the pool job itself, not from ask_service, whose own failures arrive
  // inside the result and are handled below.
  if (!done) {
    note_undecided(true, done.error(), ms, std::nullopt);
    return std::nullopt;
  }
  // Nothing was asked, so this ending leaves the totals and the log alone.
  if (std::holds_alternative<ReferentReply::Unavailable>(done->result)) return std::nullopt;
  if (const auto* failed = std::get_if<ReferentReply::Failed>(&done->result)) {
    note_undecided(true, failed->text, ms, std::nullopt);
    return std::nullopt;
  }
  // std::get throws if another alternative is held, so a new kind of result needs its own branch
  // above this line.
  const auto& answer = std::get<json::Value>(done->result);
  // Read separately because parse_choice returns nothing for an undecided answer: a choice of
  // "none" with confidence 0.4 is still recorded and logged with " at 0.40".
  auto confidence = read_confidence(answer);
  auto choice = parse_choice(answer, *offered);
  if (!choice) {
    note_undecided(false, "could not decide", ms, confidence);
    return std::nullopt;
  }
  log()->debug("referent: answered{} in {} ms", confidence_text(choice->confidence), ms);
  return choice;
}

}  // namespace vantu::referent

#include "app/capture/records/recovery_store.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <sstream>

#include <date/date.h>

#include "app/accounts/guarded_write.h"
#include "app/capture/records/awaiting.h"
#include "app/base/handle.h"
#include "app/base/state.h"
#include "app/sync/history_sync.h"
#include "core/history/local.h"
#include "shared/capture_records.h"
#include "shared/platform_name.h"

namespace vantu::capture_recovery {

namespace {

// The largest integer a JSON reader keeps exactly.
constexpr std::uint64_t kMaxExactInteger = 9'007'199'254'740'991ull;

// An RFC 3339 time ("Z" or a numeric offset, any number of fraction
// digits), to the nanosecond; none when the text is not one.
std::optional<date::sys_time<std::chrono::nanoseconds>> instant_of(std::string_view text) {
  std::istringstream in{std::string(text)};
  date::sys_time<std::chrono::nanoseconds> at;
  if (text.ends_with('Z') || text.ends_with('z')) {
    char zone = 0;
    in >> date::parse("%FT%T", at) >> zone;
  } else {
    in >> date::parse("%FT%T%Ez", at);
  }
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return at;
}

std::optional<std::span<const std::uint8_t>> audio_of(const Pending& payload) {
  if (!payload.audio_wav) return std::nullopt;
  return std::span<const std::uint8_t>(*payload.audio_wav);
}

void forget_memory_copy(lib::AppState& state, const std::string& capture_id) {
  state.memory_captures.with([&](auto& captures) { captures.erase(capture_id); });
}

// The frame of the payload writes: the JSON first, then one account-checked
// change under the store lock; `after` runs with the store lock still held.
template <class Change, class After>
std::expected<void, std::string> write_payload(const lib::AppHandle& app, const Pending& payload, Change change,
                                               After after) {
  auto json = serialize_pending(payload);
  if (!json) return std::unexpected(std::move(json.error()));
  lib::AppState& state = app.state();
  auto db = state.store.lock();
  auto written = auth_coordinator::with_account_lock(process_auth(), payload.account, *db,
                                                     [&](store::Store& s) { return change(s, *json); });
  if (!written) return written;
  after(state);
  return {};
}

std::uint64_t capped(unsigned __int128 value) {
  return value > kMaxExactInteger ? kMaxExactInteger : static_cast<std::uint64_t>(value);
}

std::optional<std::string> answers_json(const Pending& payload) {
  json::Value answers = json::Value::array();
  for (const auto& [question, answer] : payload.answers) answers.push_back(json::Value::array({question, answer}));
  return json::dump(answers);
}

captures::Body failure_body(const Pending& payload, std::string_view failure) {
  captures::Body body;
  body.transcript = payload.transcript;
  body.created_at = payload.created_at;
  body.platform = std::string(kPlatformName);
  body.input_kind = payload.input_kind;
  body.answers_json = answers_json(payload);
  body.error_message = std::string(failure);
  body.stt_ms = capped(payload.stt_ms);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        payload.started);
  body.total_ms = capped(static_cast<unsigned __int128>(std::max<std::int64_t>(elapsed.count(), 0)));
  body.had_image = payload.clip_image_png_b64.has_value();
  body.had_screenshot = payload.screenshot_jpeg_b64.has_value();
  return body;
}

}  // namespace

std::expected<void, std::string> store_payload(const lib::AppHandle& app, const Pending& payload) {
  lib::AppState& state = app.state();
  return write_payload(
      app, payload,
      [&](store::Store& s, const std::string& json) -> std::expected<void, std::string> {
        if (auto current = capture_history::check_capture_generation(state, payload.gen); !current) return current;
        return save_capture(s, payload.capture_id, owner_of(payload), json, payload.created_at, audio_of(payload));
      },
      [&](lib::AppState& st) { forget_memory_copy(st, payload.capture_id); });
}

std::expected<void, std::string> update_payload(const lib::AppHandle& app, const Pending& payload) {
  return write_payload(
      app, payload,
      [&](store::Store& s, const std::string& json) {
        return replace_payload(s, payload.capture_id, owner_of(payload), json);
      },
      [&](lib::AppState& st) { forget_memory_copy(st, payload.capture_id); });
}

std::expected<void, std::string> update_saved_payload(const lib::AppHandle& app, const Pending& payload) {
  return write_payload(
      app, payload,
      [&](store::Store& s, const std::string& json) -> std::expected<void, std::string> {
        auto saved = get_saved_capture(s, owner_of(payload), std::string_view(payload.capture_id));
        if (!saved) return std::unexpected(std::move(saved.error()));
        if (!*saved) return std::unexpected(std::string(kDiscardedOrApplied));
        return replace_payload(s, payload.capture_id, owner_of(payload), json);
      },
      [](lib::AppState&) {});
}

std::expected<void, std::string> record_failure(const lib::AppHandle& app, const Pending& payload,
                                                std::string_view failure) {
  {
    auto db = app.state().store.lock();
    auto recorded = auth_coordinator::with_account_lock(
        process_auth(), payload.account, *db, [&](store::Store& s) -> std::expected<void, std::string> {
          auto marked = set_error(s, owner_of(payload), payload.capture_id, failure);
          if (!marked) return std::unexpected(std::move(marked.error()));
          if (!*marked || !payload.account.owner_uid) return {};
          return capture_history::upsert_local_record(s, *payload.account.owner_uid, payload.capture_id,
                                                      failure_body(payload, failure));
        });
    if (!recorded) return recorded;
  }
  emit_capture_changed(app);
  capture_history::spawn_sync(app);
  return {};
}

InFlightMark::InFlightMark(lib::AppState& state, std::string capture_id, std::uint64_t generation)
    : state_(&state), capture_id_(std::move(capture_id)), generation_(generation) {
  state.in_flight.set(lib::InFlightCapture{capture_id_, generation_});
}

InFlightMark::InFlightMark(InFlightMark&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)),
      capture_id_(std::move(other.capture_id_)),
      generation_(other.generation_) {}

InFlightMark::~InFlightMark() {
  if (!state_) return;
  state_->in_flight.with([&](std::optional<lib::InFlightCapture>& slot) {
    if (slot && slot->capture_id == capture_id_ && slot->generation == generation_) slot.reset();
  });
}

InFlightMark mark_capture_in_flight(lib::AppState& state, std::string capture_id, std::uint64_t generation) {
  return InFlightMark(state, std::move(capture_id), generation);
}

std::optional<std::string> capture_in_flight(lib::AppState& state) {
  return state.in_flight.with([](const std::optional<lib::InFlightCapture>& slot) -> std::optional<std::string> {
    if (!slot) return std::nullopt;
    return slot->capture_id;
  });
}

std::optional<Pending> memory_copy(lib::AppState& state, const std::optional<std::string>& owner,
                                   const std::optional<std::string>& capture_id) {
  auto matches = [&](const Pending& p) {
    return p.account.owner_uid == owner && (!capture_id || p.capture_id == *capture_id);
  };
  {
    auto awaiting = state.awaiting.lock();
    if (*awaiting && matches((*awaiting)->payload)) return clone_pending((*awaiting)->payload);
  }
  auto captures = state.memory_captures.lock();
  const Pending* newest = nullptr;
  for (const auto& [id, payload] : *captures) {
    // In id order, so on equal times the later id wins.
    if (payload && matches(*payload) && (!newest || !created_after(newest->created_at, payload->created_at))) {
      newest = payload.get();
    }
  }
  if (!newest) return std::nullopt;
  return clone_pending(*newest);
}

std::vector<Pending> memory_copies(lib::AppState& state, const std::optional<std::string>& owner) {
  std::vector<Pending> copies;
  {
    auto awaiting = state.awaiting.lock();
    if (*awaiting && (*awaiting)->payload.account.owner_uid == owner) {
      copies.push_back(clone_pending((*awaiting)->payload));
    }
  }
  std::vector<Pending> kept;
  {
    auto captures = state.memory_captures.lock();
    for (const auto& [id, payload] : *captures) {
      if (!payload || payload->account.owner_uid != owner) continue;
      if (!copies.empty() && copies.front().capture_id == id) continue;
      kept.push_back(clone_pending(*payload));
    }
  }
  // Stable over id order, so on equal times the later id comes first.
  std::ranges::reverse(kept);
  std::ranges::stable_sort(kept,
                           [](const Pending& a, const Pending& b) { return created_after(a.created_at, b.created_at); });
  for (auto& p : kept) copies.push_back(std::move(p));
  return copies;
}

bool created_after(std::string_view a, std::string_view b) {
  auto at = instant_of(a);
  auto bt = instant_of(b);
  if (at && bt) return *at > *bt;
  if (at || bt) return at.has_value();
  return a > b;
}

bool same_capture(const Pending& a, const Pending& b) {
  return a.capture_id == b.capture_id && a.transcript == b.transcript && a.answers == b.answers;
}

std::expected<std::optional<Offered>, std::string> merge_saved_capture(std::optional<Pending> in_memory,
                                                                       const std::optional<SavedCapture>& saved) {
  std::optional<Pending> stored;
  if (saved) {
    if (auto read = parse_pending(saved->payload)) stored = std::move(*read);
  }
  if (!in_memory) {
    if (!saved) return std::nullopt;
    if (!stored) return std::unexpected(std::string(kUnreadableSaved));
    return Offered{std::move(*stored), true};
  }
  const bool durable = stored && same_capture(*stored, *in_memory);
  return Offered{std::move(*in_memory), durable};
}

void emit_capture_changed(const lib::AppHandle& app) {
  (void)app.emit("store-changed", json::Value(nullptr));
  (void)app.emit("capture-history-changed", json::Value(nullptr));
}

}  // namespace vantu::capture_recovery

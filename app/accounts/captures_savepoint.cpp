/*
 * Opens, releases and rolls back one named SQLite savepoint, and stores a recording whose
 * transcript came back empty. Opening yields a guard, which ends either in a successful release
 * or, if it is destroyed while still holding its store pointer, in a rollback. That pointer is the
 * whole armed or disarmed state. The capture functions compare a generation number in the
 * application state with the one the caller remembered, so work begun before the number moved is
 * refused.
 */
#include "app/accounts/captures_savepoint.h"

#include <spdlog/spdlog.h>

#include "app/base/logging.h"
#include "app/base/state.h"
#include "core/history/local.h"
#include "core/store/captures.h"
#include "shared/platform_name.h"

namespace vantu::capture_history {

namespace {
constexpr std::string_view kOpen = "SAVEPOINT vantu_captures";
constexpr std::string_view kRelease = "RELEASE vantu_captures";
// ROLLBACK TO undoes the changes but keeps the savepoint on SQLite's stack, so the RELEASE must
// follow to remove it. When it is the outermost savepoint, that RELEASE also ends the transaction.
constexpr std::string_view kRollback = "ROLLBACK TO vantu_captures; RELEASE vantu_captures";
}  // namespace

std::expected<CapturesSavepointGuard, std::string> open_captures_savepoint(store::Store& store) {
  // Must be read before the SAVEPOINT: outside a transaction that statement starts one itself, and
  // afterwards the answer would be the same in both cases.
  bool began_transaction = !store.in_transaction();
  if (auto opened = store.execute_batch(kOpen); !opened) return store::as_failure(opened.error());
  return CapturesSavepointGuard(store, began_transaction);
}

std::expected<void, std::string> CapturesSavepointGuard::release() {
  if (auto released = store_->execute_batch(kRelease); !released) return store::as_failure(released.error());
  store_ = nullptr;
  return {};
}

CapturesSavepointGuard::~CapturesSavepointGuard() {
  if (store_) rollback_captures_savepoint(*this);
}

void rollback_captures_savepoint(CapturesSavepointGuard& guard) {
  // Taking the pointer out first makes a second call do nothing, so an explicit rollback followed
  // by the destructor runs the statements once.
  store::Store* store = std::exchange(guard.store_, nullptr);
  if (!store) return;
  auto rolled_back = store->execute_batch(kRollback);
  if (rolled_back) return;
  // Left as it is, a transaction this helper started would stay open and
  // swallow every later write of the program.
  std::string outcome = "left to the caller's transaction";
  // The transaction is asked for again because SQLite ends it by itself on some errors, and a
  // further ROLLBACK would then fail.
  if (guard.began_transaction_ && store->in_transaction()) {
    auto whole = store->execute_batch("ROLLBACK");
    outcome = whole ? "rolled back its transaction" : "could not roll back its transaction either: " +
                                                          store::sqlite_error_message(whole.error());
  }
  logging::logger(logging::kLibTarget)
      ->warn("The capture savepoint could not be rolled back ({}); {}.",
             store::sqlite_error_message(rolled_back.error()), outcome);
}

std::expected<void, std::string> check_capture_generation(lib::AppState& state, std::uint64_t gen) {
  if (state.capture_generation.load() != gen) return std::unexpected(std::string(kCaptureCancelled));
  return {};
}

std::expected<std::string, std::string> save_unheard_capture(lib::AppState& state, store::Store& store,
                                                             const UnheardCapture& capture) {
  if (!pipeline::is_capture_current(state, capture.generation)) return std::unexpected(std::string(kCaptureCancelled));
  auto id = store::insert_unheard_capture(store, capture.capture_id, capture.wav);
  if (!id) return store::as_failure(id.error());
  std::optional<std::string_view> owner;
  if (capture.owner) owner = *capture.owner;
  // If this write fails, the row inserted above is still there; the caller's savepoint has to
  // remove it.
  if (auto meta = record_local_capture(store, *id, owner, kPlatformName, "voice"); !meta) {
    return std::unexpected(std::move(meta.error()));
  }
  return std::move(*id);
}

}  // namespace vantu::capture_history

namespace vantu::pipeline {

bool is_capture_current(lib::AppState& state, std::uint64_t generation) {
  // The cheap atomic comparison comes first, so a stale capture is turned away without taking the
  // settings lock.
  if (state.capture_generation.load() != generation) return false;
  return state.settings.with([](const settings::Settings& s) { return s.ai_consent_at.has_value(); });
}

void set_processing(lib::AppState& state, bool busy) { state.capture_busy.exchange(busy); }

}  // namespace vantu::pipeline

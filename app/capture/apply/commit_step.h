// The commit of an organizer answer: the app's side of the store's one
// capture transaction. `commit_capture` asks twice whether the capture may
// still land (right after BEGIN IMMEDIATE and just before COMMIT), so a
// cancel or an account switch that slips in while the transaction waits for
// SQLite's write lock still leaves nothing behind. Callers hold AppState's
// store lock and then the commit lock, always in that order.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "core/compose/capture_commit.h"

namespace vantu::lib {
struct AppState;
}

namespace vantu::pipeline {

// What a live capture's commit checks inside its transaction: it must still
// be current under `generation`, and `account` still the signed-in account.
struct CaptureCancelCheck {
  lib::AppState& state;
  AccountStamp account;
  std::uint64_t generation = 0;
};

// The process-wide commit lock is the account lock: every capture commit,
// re-run and account-scoped write holds it for its whole transaction, so a
// sign-in or sign-out never lands in the middle of one. Released when the
// returned guard is dropped; taking it never fails.
using CommitLock = std::unique_ptr<AccountLock>;
[[nodiscard]] CommitLock lock_commit();

// "Capture cancelled." unless the capture is still current, then the account
// check's sentence: the last word before a capture's changes become permanent.
std::expected<void, std::string> ensure_not_cancelled(lib::AppState& state, const AccountStamp& account,
                                                      std::uint64_t generation);

// The two checks of a live capture's transaction: currency then the account
// after BEGIN, ensure_not_cancelled before COMMIT.
store::CommitChecks commit_checks(const CaptureCancelCheck& check);

// Commits a live capture (the organizer's answer). The caller holds the store
// lock and the commit lock; never waits on the network.
std::expected<store::CommittedCapture, std::string> commit_capture(store::Store& store,
                                                                   std::span<const store::Action> actions,
                                                                   const store::CaptureInput& input,
                                                                   store::TaskOrigin origin,
                                                                   const store::CaptureMeta& meta,
                                                                   const CaptureCancelCheck& check);

// The same transaction for a plan message: no currency checks (a plan chat
// has no capture generation), only the account, after BEGIN and before COMMIT.
// A turn with an action passed over is stored with the plain sentence of what
// changed and `passed_over`'s sentences as its notes.
std::expected<store::CommittedCapture, std::string> commit_plan_capture(
    store::Store& store, std::span<const store::Action> actions, const store::CaptureInput& input,
    store::TaskOrigin origin, const store::CaptureMeta& meta, const AccountStamp& account,
    store::PassedOverNotes passed_over);

}  // namespace vantu::pipeline

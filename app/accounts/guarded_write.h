// The standard account-checked store change: under the account lock, check
// the stamp, run the work inside the `vantu_captures` savepoint, check the
// stamp again before releasing it. Any failure rolls the savepoint back, so
// nothing of a write that began for one account can land for another.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "app/accounts/coordinator.h"
#include "app/accounts/captures_savepoint.h"
#include "core/store/store.h"

namespace vantu::capture_history {

// The form with a stamp always given, in the argument order of the account
// guard; the capture transaction helper does the work.
template <class Work>
auto with_captures_savepoint(AuthCoordinator& auth, store::Store& store, Work&& work, const AccountStamp& stamp)
    -> std::invoke_result_t<Work&, store::Store&> {
  return with_captures_savepoint(auth, store, std::optional<AccountStamp>(stamp), work);
}

}  // namespace vantu::capture_history

namespace vantu::auth_coordinator {

// The caller holds AppState's store lock; `work` must not wait on the
// network (the account lock is held throughout).
template <class Work>
auto with_account_lock(AuthCoordinator& auth, const AccountStamp& stamp, store::Store& store, Work&& work)
    -> std::invoke_result_t<Work&, store::Store&> {
  AccountLock account(auth);
  if (auto same = check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  return capture_history::with_captures_savepoint(auth, store, work, stamp);
}

}  // namespace vantu::auth_coordinator

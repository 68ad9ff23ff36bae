// Who owns the rules the program reads and writes, and the one way every
// rules write from a command or a sync step reaches the store.
//
// The owner is "local" while nobody is signed in and "user:<uid>" otherwise.
// Rules work takes no account lock: it remembers the owner it began for and
// compares that key, byte for byte, with the current one at every step that
// touches the store or the service, so a sign-out or another sign-in in
// between ends the work instead of writing into the other account.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/rules/store.h"
#include "core/store/store.h"
#include "shared/rule_records.h"

namespace vantu::rules {

inline constexpr std::string_view kAccountChanged = "The account changed. Please try again.";
inline constexpr std::string_view kSignInAgainForRules = "Sign in again before reading your account's rules.";
inline constexpr std::string_view kAccountWriteSavepoint = "rule_account_write";

// The owner key of the sign-in state now; never fails.
std::string current_owner();

// Succeeds only while `owner` is exactly the current owner key; otherwise
// kAccountChanged.
std::expected<void, std::string> ensure_current_owner(std::string_view owner);

// The owner whose rules a page or a capture reads. A saved sign-in whose
// session is not restored yet is restored first (this may block on the
// network), so the "local" rules are never shown while an account exists;
// kSignInAgainForRules when it cannot be restored.
std::expected<std::string, std::string> owner_for_reading();

// The account id inside "user:<uid>"; none for "local" or anything else.
std::optional<std::string_view> owner_user_id(std::string_view owner);

namespace detail {
// The success value of a rules-store result, or void.
template <class F>
using write_value_t = typename std::invoke_result_t<F&>::value_type;
}  // namespace detail

// Runs one rules-store write for `owner` on the caller's locked connection
// inside the savepoint "rule_account_write": owner check, savepoint,
// `operation`, owner check again, release. Any failure (an exception
// included) rolls the savepoint back and releases it on the way out, so none
// is ever left open; the error is the store's sentence, kAccountChanged, or
// the database's text.
template <class F>
std::expected<detail::write_value_t<F>, std::string> with_account_write(store::Store& store, std::string_view owner,
                                                                        F&& operation) {
  using T = detail::write_value_t<F>;
  if (auto same = ensure_current_owner(owner); !same) return std::unexpected(std::move(same.error()));
  auto savepoint = store::begin_savepoint(store, kAccountWriteSavepoint);
  if (!savepoint) return std::unexpected(store::sqlite_error_message(savepoint.error()));
  auto result = std::forward<F>(operation)();
  if (!result) return std::unexpected(result.error().message());
  if (auto same = ensure_current_owner(owner); !same) return std::unexpected(std::string(kAccountChanged));
  if (auto released = savepoint->release(); !released) {
    return std::unexpected(store::sqlite_error_message(released.error()));
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A user's change through with_account_write, stamped with `clock`'s time,
// taken once the savepoint is open, as RFC 3339 UTC text (the fraction only
// when not zero, trailing zeros dropped).
using WallClock = std::function<std::chrono::system_clock::time_point()>;
std::expected<std::vector<Rule>, std::string> write_mutation(store::Store& store, std::string_view owner,
                                                             const RuleMutation& mutation,
                                                             const WallClock& clock = &std::chrono::system_clock::now);

}  // namespace vantu::rules

// The shape the hand-edit commands share: one short section under the store
// lock, then, after release and only on success, "store-changed" {} to every
// window (a failed emit is dropped), then the answer.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "app/ipc/outcome.h"
#include "app/ipc/route.h"
#include "app/base/handle.h"
#include "app/base/scoped_stop_token.h"
#include "core/store/store.h"

namespace vantu::ipc {

// Runs `f(store)` under the store lock and hands back what it returns.
template <class F>
decltype(auto) under_store(const CallContext& ctx, F&& f) {
  return ctx.app->state().store.with([&](store::Store& s) -> decltype(auto) { return std::forward<F>(f)(s); });
}

// under_store for a read of a whole list: it gives up once the calling
// job's end is asked, failing with store::read_stopped_error(), so the end
// never waits on it or on what waits behind it for the lock. Never for a
// write.
template <class F>
decltype(auto) under_store_reading(const CallContext& ctx, F&& f) {
  return ctx.app->state().store.with([&](store::Store& s) -> decltype(auto) {
    store::StoppableRead heed(s, lib::thread_stop_token());
    return std::forward<F>(f)(s);
  });
}

// Tells the pages to reload; a page that cannot hear it misses nothing else.
inline void announce_store_changed(const CallContext& ctx) {
  (void)ctx.app->emit("store-changed", json::Value::object());
}

// The answer of a write: emitted after success only.
template <class T>
Outcome answer_write(const CallContext& ctx, const std::expected<T, std::string>& result) {
  if (result) announce_store_changed(ctx);
  return to_outcome(result);
}

// The answer of a write that answers null and emits on success.
template <class T>
Outcome answer_write_null(const CallContext& ctx, const std::expected<T, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  announce_store_changed(ctx);
  return json::Value(nullptr);
}

}  // namespace vantu::ipc

/*
 * Keeps the subscriptions in one vector, appended in order, under a mutex that each method holds
 * for its whole body.
 */
#include "app/base/platform/page_events.h"

#include <algorithm>

namespace vantu::platform {

std::int64_t PageListeners::listen(std::string window, std::string event, std::int64_t handler) {
  std::lock_guard lock(mutex_);
  std::int64_t id = next_id_++;
  // Repeats are not merged: the same callback registered twice first gets ids 1 and 2, and is
  // listed twice.
  listeners_.push_back({std::move(window), std::move(event), handler, id});
  return id;
}

void PageListeners::unlisten(std::string_view window, std::int64_t event_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const PageListener& l) { return l.window == window && l.event_id == event_id; });
}

void PageListeners::forget_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const PageListener& l) { return l.window == window; });
}

std::vector<PageListener> PageListeners::of(std::string_view window, std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<PageListener> found;
  for (const auto& l : listeners_) {
    if (l.window == window && l.event == event) found.push_back(l);
  }
  // These are copies, usable after the lock is released, so an entry may outlive its subscription.
  return found;
}

}  // namespace vantu::platform

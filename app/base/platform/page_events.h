// The pages' event subscriptions: which callback of which window's page
// wants which event. A page subscribes through the shell's listen command
// and the shell that carries events to the pages calls back exactly the
// callbacks of that event. Safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::platform {

// One subscription: the page's callback id (chosen by the page) and the id
// the shell answered for it (which the page's unlisten names).
struct PageListener {
  std::string window;
  std::string event;
  std::int64_t handler = 0;
  std::int64_t event_id = 0;
};

class PageListeners {
 public:
  // Records a subscription and answers its event id, unique in this run.
  std::int64_t listen(std::string window, std::string event, std::int64_t handler);
  // Drops the subscription `event_id` of `window` (also when `event` does
  // not match it: the id alone names it); unknown ids are ignored.
  void unlisten(std::string_view window, std::int64_t event_id);
  // Drops every subscription of `window`: its page has gone (reloaded,
  // navigated), so its callbacks no longer exist.
  void forget_window(std::string_view window);
  // The subscriptions of `window` to `event`, in the order they were made.
  std::vector<PageListener> of(std::string_view window, std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::vector<PageListener> listeners_;
  std::int64_t next_id_ = 1;
};

}  // namespace vantu::platform

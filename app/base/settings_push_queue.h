// The ordered pushes to the sync service's /settings: changed synced
// settings (or the folder order) and whether the user plans with an own
// OpenRouter key. Two quick changes must reach the service in the order they
// were made, or a key stored and then removed could leave the service
// believing an own key is used; so every push goes through one worker that
// sends one request at a time, in call order within each kind.
//
// A push still waiting when a newer one of its kind arrives is superseded:
// a waiting flag is replaced, a waiting settings object takes the newer
// object's members over its own (the service merges what it is sent, so
// nothing the older one carried is lost). Every push carries the account it
// was made for: one made for another account than the one signed in when it
// is sent is dropped, and a newer push of another account replaces a waiting
// one rather than merging into it. A push made before the stored sign-in's
// session was restored (no uid yet, same generation) is that account's. The
// worker is one job on the runtime's blocking pool, started when there is
// work and ended when there is none; it never outlives its queue, whose
// destruction abandons the request in flight and waits for the worker.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/base/account_stamp.h"
#include "shared/base/json.h"

namespace vantu::lib {
class BlockingPool;
}  // namespace vantu::lib

namespace vantu::sync_loop {

enum class PushKind { Settings, PlanUsesOwnKey };

struct Push {
  PushKind kind = PushKind::Settings;
  // Settings: the service address the caller resolved. The plan-key push
  // resolves its own address when it is sent, so this stays empty.
  std::string base_url{};
  json::Value body = json::Value::object();
  // The account signed in when the push was made.
  AccountStamp account{};
};

// Sends one push and ends; its outcome is not looked at. `stop` fires when
// the queue is going away: the sender abandons its request.
using PushSender = std::function<void(const Push& push, std::stop_token stop)>;

class PushQueue {
 public:
  PushQueue();
  // Drops what waits, abandons the request in flight, waits for the worker.
  ~PushQueue();
  PushQueue(const PushQueue&) = delete;
  PushQueue& operator=(const PushQueue&) = delete;

  // Gives the queue its pool and sender. Pushes made before wait for it;
  // a second start changes nothing.
  void start(lib::BlockingPool& pool, PushSender sender);
  // Queues `push` behind those already waiting, or merges it into the
  // waiting push of its kind. After stop it is dropped.
  void push(Push push);
  // Drops what waits and ends the worker (its request abandoned), waiting
  // for it. Later pushes are dropped.
  void stop();
  // Blocks until nothing waits and no push is being sent (or the queue has
  // stopped): for tests and orderly shutdowns.
  void wait_idle();

  // What the queue and its worker share; the worker's job keeps it alive.
  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace vantu::sync_loop

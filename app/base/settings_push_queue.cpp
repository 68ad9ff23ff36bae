#include "app/base/settings_push_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "app/base/runtime.h"

namespace vantu::sync_loop {

struct PushQueue::Inner {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Push> waiting;  // at most one of each kind
  lib::BlockingPool* pool = nullptr;
  PushSender sender;
  bool working = false;  // a worker is posted or running
  bool sending = false;
  bool stopped = false;
  std::stop_source stop;
};

namespace {

// Ends the worker's claim when its job is dropped unrun or throws; the
// worker disarms it when it ends normally under the lock.
struct WorkerClaim {
  std::shared_ptr<PushQueue::Inner> inner;
  explicit WorkerClaim(std::shared_ptr<PushQueue::Inner> i) : inner(std::move(i)) {}
  WorkerClaim(WorkerClaim&& other) noexcept : inner(std::move(other.inner)) {}
  WorkerClaim(const WorkerClaim&) = delete;
  ~WorkerClaim() {
    if (!inner) return;
    std::lock_guard lock(inner->mutex);
    inner->working = false;
    inner->sending = false;
    inner->changed.notify_all();
  }
};

void drain(WorkerClaim& claim) {
  auto& inner = *claim.inner;
  std::unique_lock lock(inner.mutex);
  while (true) {
    if (inner.stopped || inner.waiting.empty()) {
      inner.working = false;
      inner.changed.notify_all();
      lock.unlock();
      claim.inner.reset();  // disarmed: the claim is already given up
      return;
    }
    Push next = std::move(inner.waiting.front());
    inner.waiting.pop_front();
    inner.sending = true;
    PushSender sender = inner.sender;
    std::stop_token stop = inner.stop.get_token();
    lock.unlock();
    try {
      sender(next, stop);
    } catch (...) {
      lib::detail::log_job_failure("settings push", std::current_exception());
    }
    lock.lock();
    inner.sending = false;
    inner.changed.notify_all();
  }
}

// Starts a worker when there is work and none runs. Called under the lock.
void wake_worker(const std::shared_ptr<PushQueue::Inner>& inner) {
  if (inner->working || !inner->pool || inner->waiting.empty() || inner->stopped) return;
  inner->working = true;
  inner->pool->post([claim = WorkerClaim(inner)]() mutable { drain(claim); });
}

// Two stamps of one account: the same, or one taken before the stored
// sign-in's session was restored and one after.
bool same_account(const AccountStamp& a, const AccountStamp& b) {
  return same_or_restored(a, b) || same_or_restored(b, a);
}

}  // namespace

PushQueue::PushQueue() : inner_(std::make_shared<Inner>()) {}

PushQueue::~PushQueue() { stop(); }

void PushQueue::start(lib::BlockingPool& pool, PushSender sender) {
  std::lock_guard lock(inner_->mutex);
  if (inner_->pool || inner_->stopped) return;
  inner_->pool = &pool;
  inner_->sender = std::move(sender);
  wake_worker(inner_);
}

void PushQueue::push(Push push) {
  std::lock_guard lock(inner_->mutex);
  if (inner_->stopped) return;
  auto same = std::find_if(inner_->waiting.begin(), inner_->waiting.end(),
                           [&](const Push& p) { return p.kind == push.kind; });
  if (same == inner_->waiting.end()) {
    inner_->waiting.push_back(std::move(push));
  } else if (push.kind == PushKind::Settings && same_account(same->account, push.account) && same->body.is_object() &&
             push.body.is_object()) {
    for (auto& [key, value] : push.body.items()) same->body[key] = std::move(value);
    same->base_url = std::move(push.base_url);
    if (push.account.owner_uid) same->account = std::move(push.account);
  } else {
    *same = std::move(push);
  }
  wake_worker(inner_);
}

void PushQueue::stop() {
  std::unique_lock lock(inner_->mutex);
  inner_->stopped = true;
  inner_->waiting.clear();
  inner_->stop.request_stop();
  inner_->changed.wait(lock, [&] { return !inner_->working; });
}

void PushQueue::wait_idle() {
  std::unique_lock lock(inner_->mutex);
  inner_->changed.wait(lock, [&] {
    return inner_->stopped ? !inner_->working : (inner_->waiting.empty() && !inner_->sending) || !inner_->pool;
  });
}

}  // namespace vantu::sync_loop

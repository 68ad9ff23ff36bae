// Test helpers for the dispatcher: a responder that records its answers, an
// executor that holds tasks until the test runs them, and one-call helpers.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ipc/dispatch.h"

namespace vantu::ipc::testing {

// Every answer one or more calls received, in arrival order; thread-safe.
class Answers {
 public:
  Responder responder() {
    return Responder([this](Reply reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
    });
  }
  std::vector<Reply> replies() const {
    std::lock_guard lock(mutex_);
    return replies_;
  }
  std::size_t size() const { return replies().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<Reply> replies_;
};

// Holds spawned tasks; the test runs them when it chooses, from any thread.
class HeldTasks {
 public:
  Executor executor() {
    return [this](Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }
  // Runs the oldest held task; false when none is held.
  bool run_one() {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }
  void run_all() {
    while (run_one()) {
    }
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
};

inline Invocation invocation(std::string name, Payload arguments, Responder responder,
                             const lib::AppHandle* app = nullptr) {
  return Invocation{std::move(name), std::move(arguments), "dashboard", app, std::move(responder)};
}

// The one answer of a call through `route_call`, tasks run to the end; a
// call answered other than once fails the test through the empty reply.
inline Reply call(const RouteTable& table, std::string name, Payload arguments, const lib::AppHandle* app = nullptr) {
  HeldTasks tasks;
  Answers answers;
  Dispatcher dispatcher{table, tasks.executor()};
  route_call(dispatcher, nullptr, invocation(std::move(name), std::move(arguments), answers.responder(), app));
  tasks.run_all();
  auto replies = answers.replies();
  if (replies.size() != 1) return Reply{false, json::Value("answered " + std::to_string(replies.size()) + " times")};
  return replies.front();
}

// A failed call's error sentence, or "ok: <result>" for a result.
inline std::string outcome_text(const Reply& reply) {
  if (reply.ok) return "ok: " + json::dump(reply.value);
  return reply.value.is_string() ? reply.value.get<std::string>() : json::dump(reply.value);
}

inline std::string call_text(std::string name, std::string arguments, const lib::AppHandle* app = nullptr) {
  return outcome_text(call(program_routes(), std::move(name), Payload(std::move(arguments)), app));
}

}  // namespace vantu::ipc::testing

// A value behind a mutex of its own: the one guard of one AppState field.
// C++ locks do not poison: a holder that threw released the lock on the
// way out, and the value is used as it was left.
#pragma once

#include <mutex>
#include <utility>

namespace vantu::lib {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The value while the lock is held; release it by dropping this.
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(mutex_, value_); }

  // A copy taken under the lock.
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Takes the value out, leaving a default one (an empty slot).
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  // Runs `f` on the value under the lock for one short section.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // The mutex and the value apart, for an engine that takes the lock itself
  // for each of its steps (the sync round); the value only under the mutex.
  std::mutex& mutex() { return mutex_; }
  T& unguarded() { return value_; }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace vantu::lib

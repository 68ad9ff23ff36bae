/*
 * Keeps one process-wide list of answered paths per window and lets commands spend them. Lookup
 * and removal happen under one lock, so two commands racing for a single answer cannot both get
 * it.
 */
#include "app/base/chosen_paths.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vantu::shell {
namespace {

struct Chosen {
  std::mutex mutex;
  // Per window, the paths answered and not yet taken; a path answered twice
  // is held twice, so each answer covers one use.
  std::map<std::string, std::vector<std::filesystem::path>, std::less<>> by_window;
};

Chosen& chosen() {
  static Chosen instance;
  return instance;
}

}  // namespace

void remember_chosen_paths(std::string_view window, std::span<const std::filesystem::path> paths) {
  auto& c = chosen();
  std::lock_guard lock(c.mutex);
  auto& held = c.by_window[std::string(window)];
  held.insert(held.end(), paths.begin(), paths.end());
}

bool take_chosen_paths(std::string_view window, std::span<const std::filesystem::path> paths) {
  if (paths.empty()) return false;
  auto& c = chosen();
  std::lock_guard lock(c.mutex);
  auto it = c.by_window.find(window);
  if (it == c.by_window.end()) return false;
  // Works on a copy so that a refusal midway changes nothing. With a and b held, asking for a and
  // c removes a from the copy, misses c and leaves both held.
  std::vector<std::filesystem::path> left = it->second;
  for (const auto& path : paths) {
    // Compares the raw text, since path equality goes by elements and would match "/a//b" with
    // "/a/b".
    auto found = std::find_if(left.begin(), left.end(), [&](const auto& held) { return held.native() == path.native(); });
    if (found == left.end()) return false;
    left.erase(found);
  }
  it->second = std::move(left);
  return true;
}

void forget_chosen_paths() {
  auto& c = chosen();
  std::lock_guard lock(c.mutex);
  c.by_window.clear();
}

}  // namespace vantu::shell

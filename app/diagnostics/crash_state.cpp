#include "app/diagnostics/crash_state.h"

#include <deque>
#include <memory>
#include <mutex>

#include "app/diagnostics/monitoring.h"
#include "shared/base/unicode.h"

namespace vantu::monitoring {

std::atomic<bool> send_enabled{false};
std::atomic<bool> remember_enabled{false};
std::atomic<bool> self_test_requested{false};

namespace {

// What the slot holds while reporting runs; closing it drops queued reports.
struct ReportClient {
  virtual ~ReportClient() = default;
  virtual void close_now() = 0;
};

// Never destroyed: threads may report while the process exits.
struct CrashState {
  std::mutex texts_mutex;
  std::deque<std::string> texts;
  std::mutex slot_mutex;
  std::unique_ptr<ReportClient> client;
};

CrashState& crash_state() {
  static auto* instance = new CrashState();
  return *instance;
}

}  // namespace

void remember_text(std::string text) {
  if (!remember_enabled.load()) return;
  auto& s = crash_state();
  std::lock_guard lock(s.texts_mutex);
  if (s.texts.size() == kRecentTextLimit) s.texts.pop_front();
  s.texts.push_back(std::move(text));
}

void remember_transcript(std::string_view text) {
  if (!remember_enabled.load()) return;
  const std::string_view trimmed = unicode::trim(text);
  if (unicode::char_count(trimmed) <= 2) return;
  remember_text(std::string(trimmed));
}

std::vector<std::string> recent_texts() {
  auto& s = crash_state();
  std::lock_guard lock(s.texts_mutex);
  return {s.texts.begin(), s.texts.end()};
}

bool init_crash_reports() {
  auto& s = crash_state();
  std::lock_guard lock(s.slot_mutex);
  // The report client is not part of this build: with no client to install,
  // reporting stays off whatever address was recorded.
  return s.client != nullptr;
}

bool crash_reports_started() {
  auto& s = crash_state();
  std::lock_guard lock(s.slot_mutex);
  return s.client != nullptr;
}

void stop_crash_reports() {
  send_enabled.store(false);
  remember_enabled.store(false);
  auto& s = crash_state();
  {
    std::lock_guard lock(s.texts_mutex);
    s.texts.clear();
  }
  self_test_requested.store(false);
  std::unique_ptr<ReportClient> client;
  {
    std::lock_guard lock(s.slot_mutex);
    client = std::move(s.client);
  }
  if (client) client->close_now();
}

bool take_self_test_request() { return self_test_requested.exchange(false); }

}  // namespace vantu::monitoring

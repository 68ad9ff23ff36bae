#include "app/diagnostics/crash_state.h"

#include <cxxabi.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "app/diagnostics/crash_record.h"
#include "app/diagnostics/event_scrub.h"
#include "app/diagnostics/monitoring.h"
#include "app/diagnostics/report_client.h"
#include "app/base/app_context.h"
#include "app/base/runtime.h"
#include "shared/base/unicode.h"

namespace vantu::monitoring {

std::atomic<bool> send_enabled{false};
std::atomic<bool> remember_enabled{false};
std::atomic<bool> self_test_sent{false};
std::atomic<bool> self_test_requested{false};

namespace {

constexpr std::size_t kMinRememberedChars = 3;
constexpr auto kFatalFlush = std::chrono::seconds(2);

// Never destroyed: threads may report while the process exits.
struct CrashState {
  std::mutex texts_mutex;
  std::deque<std::string> texts;
  std::mutex slot_mutex;
  std::shared_ptr<ReportClient> client;
  std::mutex transport_mutex;
  TransportOptions transport;
};

CrashState& crash_state() {
  static auto* instance = new CrashState();
  return *instance;
}

std::string current_exception_type() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "std::terminate";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name != nullptr ? name : type->name();
  std::free(name);
  return text;
}

std::string describe(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown failure";
}

[[noreturn]] void on_terminate() {
  if (auto client = current_client()) {
    std::string type = current_exception_type();
    std::string what = std::current_exception() ? describe(std::current_exception()) : "terminate called";
    client->capture_error(type, what, json::Value{{"type", "terminate"}, {"handled", false}});
    // Sent already: the abort below needs no crash record of its own.
    if (client->flush(kFatalFlush)) mark_fatal_reported();
  }
  std::abort();
}

ClientOptions client_options(const ReportAddress& address) {
  ClientOptions o;
  o.address = address;
  o.release = std::string(kReleasePrefix) + std::string(shell::kAppVersion);
  o.environment = "production";
  o.sample_rate = 1.0;
  o.attach_stacktrace = true;
  o.max_breadcrumbs = 0;
  o.server_name = "";
  o.in_app_include = {"vantu", "vantu_lib", "vantu_core", "vantu_sync_types"};
  o.before_send = [](const json::Value& event) { return scrub_event(event); };
  o.before_breadcrumb = [](const json::Value& crumb) { return drop_breadcrumb(crumb); };
  o.default_integrations = true;
  o.debug = false;
  TransportOptions transport;
  {
    auto& s = crash_state();
    std::lock_guard lock(s.transport_mutex);
    transport = s.transport;
  }
  o.transport = https_transport(address, std::move(transport));
  return o;
}

// A crash the last run left behind, sent now that a client runs.
void send_crash_record(ReportClient& client) {
  auto db = store_path();
  if (!db) return;
  const auto folder = db->parent_path();
  install_fatal_signal_handlers(folder);
  if (auto event = take_crash_record(folder)) (void)client.capture_event(std::move(*event));
}

}  // namespace

void remember_text(std::string_view text) {
  if (!remember_enabled.load()) return;
  const std::string_view trimmed = unicode::trim(text);
  if (unicode::char_count(trimmed) < kMinRememberedChars) return;
  auto& s = crash_state();
  std::lock_guard lock(s.texts_mutex);
  s.texts.emplace_back(trimmed);
  while (s.texts.size() > kRecentTextLimit) s.texts.pop_front();
}

std::vector<std::string> recent_texts() {
  auto& s = crash_state();
  std::lock_guard lock(s.texts_mutex);
  return {s.texts.begin(), s.texts.end()};
}

bool init_crash_reports() {
  auto text = report_address();
  if (!text) return false;
  auto address = parse_report_address(*text);
  if (!address) return false;
  auto& s = crash_state();
  std::shared_ptr<ReportClient> client;
  {
    std::lock_guard lock(s.slot_mutex);
    if (s.client) return true;
    remember_enabled.store(true);
    send_enabled.store(true);
    s.client = std::make_shared<ReportClient>(client_options(*address));
    bind_client(s.client);
    client = s.client;
  }
  static std::once_flag terminate_once;
  std::call_once(terminate_once, [] { std::set_terminate(&on_terminate); });
  send_crash_record(*client);

  const char* test = std::getenv("VANTU_SENTRY_TEST");
  if (test != nullptr && std::string_view(test) == "1" && !self_test_sent.exchange(true)) {
    self_test_requested.store(true);
    send_self_test();
  }
  return true;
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
  std::shared_ptr<ReportClient> client;
  {
    std::lock_guard lock(s.slot_mutex);
    client = std::move(s.client);
  }
  if (!client) return;
  client->close(std::chrono::milliseconds(0));
  if (current_client() == client) bind_client(nullptr);
}

void send_self_test() {
  if (current_client()) {
    ScopedTags scope(std::map<std::string, std::string>{{"sentry_test", "1"}});
    (void)sentry_test_event();
    return;
  }
  (void)sentry_test_event();
}

std::string sentry_test_event() {
  auto client = current_client();
  if (!client) return std::string(kNilEventId);
  return client->capture_error("Error", kSelfTestText, json::Value{{"type", "generic"}, {"handled", true}});
}

bool take_self_test_request() { return self_test_requested.exchange(false); }

void capture_exception(std::string_view where, std::exception_ptr failure) {
  auto client = current_client();
  if (!client) return;
  std::string type = "Error";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (...) {
    type = current_exception_type();
  }
  client->capture_error(type, fmt::format("{}: {}", where, describe(failure)),
                        json::Value{{"type", "generic"}, {"handled", true}});
}

namespace {
// A job that throws on the runtime's pools is reported like any failure
// caught at a boundary. Installed with this file, which every program that
// can switch reporting on links (start-up and the settings update call it).
[[maybe_unused]] const bool job_failures_reported =
    (lib::detail::set_job_failure_reporter(&capture_exception), true);
}  // namespace

void set_transport_options(TransportOptions options) {
  auto& s = crash_state();
  std::lock_guard lock(s.transport_mutex);
  s.transport = std::move(options);
}

}  // namespace vantu::monitoring

// The crash reporter's switches, its client slot and the remembered
// transcripts: process-wide, alive for the whole run, and touched both by
// start-up and by every settings update that turns reporting on or off.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::monitoring {

struct TransportOptions;

// Events may leave the process; the send hook discards every event while off.
extern std::atomic<bool> send_enabled;
// New transcripts are remembered for scrubbing only while on.
extern std::atomic<bool> remember_enabled;
// The self-test event went out in this process; never cleared.
extern std::atomic<bool> self_test_sent;
// A self-test was sent and the page has not been told yet.
extern std::atomic<bool> self_test_requested;

// How many transcripts are kept for scrubbing reports.
inline constexpr std::size_t kRecentTextLimit = 50;
// The release every event names: this prefix and the program's version.
inline constexpr std::string_view kReleasePrefix = "vantu-desktop@";
// The self-test's message: one line of 180 bytes whose four probes (a quoted
// title, a bearer token, an e-mail address, a task address with a token)
// must all arrive scrubbed.
inline constexpr std::string_view kSelfTestText =
    "Vantu desktop crash-report test event. Scrub check: \"Call the dentist\" Bearer 3f9a1c7e5b2d4f6a8c0e1b "
    "dan.probe@example.com https://sync.example.com/v1/tasks/01J9ZX3K8Q?token=a1b2c3";

// Remembers a transcript while remember_enabled is on: trimmed, and only
// with 3 characters or more, the newest kRecentTextLimit kept.
void remember_text(std::string_view text);
// The speech step's name for remember_text.
inline void remember_transcript(std::string_view text) { remember_text(text); }
// A copy of the remembered transcripts, oldest first.
std::vector<std::string> recent_texts();

// Starts crash reporting when the recorded address is usable and no client
// runs: switches on, creates and binds the client, arms the fatal-signal
// and terminate handlers, sends a crash record the last run left, and the
// self-test when VANTU_SENTRY_TEST is "1" (once per process). Silent
// otherwise; true while a client is installed.
bool init_crash_reports();
// Stops reporting at once: both switches off first (so an event raised
// meanwhile is dropped), the transcripts forgotten, the pending self-test
// cleared, then the installed client, if any, closed without waiting.
void stop_crash_reports();
// Whether a crash-report client is installed.
bool crash_reports_started();

// The self-test event, tagged "sentry_test": "1"; nothing without a client.
void send_self_test();
// The self-test error handed to the current client; its event id, or the
// nil id without a client.
std::string sentry_test_event();
// The pending self-test flag, read and cleared in one swap.
bool take_self_test_request();

// Reports a failure caught at a task or thread boundary as an error event
// ("{where}: {what}"); nothing while reporting is off.
void capture_exception(std::string_view where, std::exception_ptr failure);

// Test-only: how the clients that init_crash_reports creates reach the
// service (a test CA, a route to a loopback fake). Production never calls it.
void set_transport_options(TransportOptions options);

}  // namespace vantu::monitoring

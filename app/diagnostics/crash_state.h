// The crash reporter's switches and remembered transcripts: process-wide,
// alive for the whole run, and touched both by start-up and by every
// settings update that turns reporting on or off.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::monitoring {

// Events may leave the process; the send hook discards every event while off.
extern std::atomic<bool> send_enabled;
// New transcripts are remembered for scrubbing only while on.
extern std::atomic<bool> remember_enabled;
// A self-test was sent and the page has not been told yet.
extern std::atomic<bool> self_test_requested;

// How many transcripts are kept for scrubbing reports.
inline constexpr std::size_t kRecentTextLimit = 50;

// Remembers a transcript while remember_enabled is on; the oldest goes once
// the list holds kRecentTextLimit.
void remember_text(std::string text);
// Offers a finished transcript to the scrubbing: while remember_enabled is
// on, the trimmed text is remembered unless it has 2 characters or fewer,
// too short to be worth blanking in a report.
void remember_transcript(std::string_view text);
// A copy of the remembered transcripts, oldest first.
std::vector<std::string> recent_texts();

// Starts crash reporting when a usable address was recorded and no client
// runs; true while a client is installed. No client exists in this build,
// so it answers false and changes nothing.
bool init_crash_reports();
// Stops reporting at once: both switches off first (so an event raised
// meanwhile is dropped), the transcripts forgotten, the pending self-test
// cleared, then the installed client, if any, closed without waiting.
void stop_crash_reports();
// Whether a crash-report client is installed.
bool crash_reports_started();

// The pending self-test flag, read and cleared in one swap.
bool take_self_test_request();

}  // namespace vantu::monitoring

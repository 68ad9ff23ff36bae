// Read-back: a short text (normally a finished capture's summary) becomes
// spoken audio through the model gateway's audio model, handed back as a
// WAV file inside a data URL for the web interface to play; the back end
// never plays sound itself. The model is asked to read word for word; when
// its own transcript shows it said something else, the audio is refused and
// asked for once more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
struct AiRoute;
}  // namespace vantu::net
namespace vantu {
struct AuthCoordinator;
}
namespace vantu::lib {
class AppHandle;
}

namespace vantu::tts {

inline constexpr std::string_view kLogTarget = "vantu_lib::tts";
inline constexpr std::string_view kNothingToSpeak = "Nothing to speak";
inline constexpr std::string_view kReadbackModel = "openai/gpt-audio";
inline constexpr std::string_view kDataUrlPrefix = "data:audio/wav;base64,";
// The part of a failure that marks a refused rewrite, the one failure asked
// again.
inline constexpr std::string_view kRewroteMarker = "rewrote the summary";
inline constexpr std::size_t kMaxSpokenChars = 500;
inline constexpr std::uint32_t kReadbackSampleRate = 24000;
// Bounds the whole exchange, reading the answer included.
inline constexpr std::chrono::seconds kReadbackTimeout{30};

// What a streamed answer carried: raw PCM and the model's own transcript.
struct StreamAudio {
  std::string audio;
  std::string transcript;
  bool operator==(const StreamAudio&) const = default;
};

// The text as it is spoken, compared and logged: trimmed, then cut to its
// first 500 characters (never inside one).
std::string spoken_text(std::string_view text);

// The request body for `spoken`, members in the gateway's order.
json::Value readback_body(std::string_view spoken);

// Reads the server-sent events of a whole answer: "data: " lines up to the
// one that says [DONE], each chunk's audio decoded on its own and joined in
// arrival order, transcript pieces joined. Lines of any other kind and
// payloads that are not JSON are skipped; an audio chunk that does not
// decode fails the whole answer with "tts: bad audio chunk: ...".
std::expected<StreamAudio, std::string> collect_stream_audio(std::string_view body);

// The words of a text for comparison: only alphanumeric and white-space
// characters kept, words joined by one space, lower-cased.
std::string word_form(std::string_view text);
// Whether two texts say the same words, punctuation and case aside.
bool same_words(std::string_view a, std::string_view b);

// A complete mono 16-bit PCM WAV file around `pcm`.
std::string pcm16_wav(std::string_view pcm, std::uint32_t sample_rate);

// One attempt: the data URL of the accepted audio, or one failure text.
// "Nothing to speak" for a blank text, without a request.
std::expected<std::string, std::string> request_readback(std::string_view text, const net::AiRoute& route,
                                                         const net::HttpClient& client);

// The read-back: one attempt, and a second and last one only when the first
// refused a rewritten reading; the second outcome stands as it is.
std::expected<std::string, std::string> read_aloud(std::string_view text, const net::AiRoute& route,
                                                   const net::HttpClient& client);

}  // namespace vantu::tts

namespace vantu::lib {

// Whether the floating widget is showing, as both read-back commands need
// before they speak: false when there is no widget window or it is hidden;
// a visibility question that fails counts as showing.
bool widget_showing(const AppHandle& app);

// The `speak_summary` command once the widget check has passed: the model
// route (its failure is the answer), then the read-back through the shared
// HTTP client.
std::expected<std::string, std::string> speak_summary(const AppHandle& app, std::string_view text,
                                                      AuthCoordinator& auth);
std::expected<std::string, std::string> speak_summary(const AppHandle& app, std::string_view text);

}  // namespace vantu::lib

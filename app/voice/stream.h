// The service voice stream: instead of fetching audio, the program asks the
// sync service for a URL from which the web interface streams speech for a
// text. The program only obtains and checks the URL, once, as the answer
// arrives; the URL's limits (plays left, expiry) belong to the service. It
// is offered only to a signed-in account without an OpenRouter key of its
// own, through the service's model relay.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantu {
struct AuthCoordinator;
}
namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib
namespace vantu::net {
struct AiRoute;
}

namespace vantu::tts {

inline constexpr std::string_view kSpeechPath = "/speech";
// The service is sent the text's first characters only, untrimmed.
inline constexpr std::size_t kMaxStreamChars = 500;
// Bounds the whole exchange with the service.
inline constexpr std::chrono::seconds kVoiceStreamTimeout{10};

// Why no URL came back; `refused_text` only when the service would not take
// this text (400, 413).
struct StreamRefusal {
  std::string text;
  bool refused_text = false;
  bool operator==(const StreamRefusal&) const = default;
};

// The account's relay route, or none while the user's own key is set (the
// key lock held only for the look) or no account is signed in.
std::optional<net::AiRoute> voice_stream_route(lib::AppState& state, AuthCoordinator& auth);

// Checks the service's answer: a 2xx must carry a "url" under the built-in
// address's "/ai/speech/" (never the address the user chose), with plays
// left and an expiry after `now_ms` where those are given as integers.
std::expected<std::string, StreamRefusal> voice_stream_url(std::uint16_t status, std::string_view body,
                                                           std::int64_t now_ms);

}  // namespace vantu::tts

namespace vantu::lib {

// The `speak_stream` command once the widget check has passed: the URL, or
// the failure sentence for the web interface. No request without a route.
std::expected<std::string, std::string> speak_stream(const AppHandle& app, std::string_view text,
                                                     AuthCoordinator& auth);
std::expected<std::string, std::string> speak_stream(const AppHandle& app, std::string_view text);

}  // namespace vantu::lib

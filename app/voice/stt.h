// Speech to text: one recording becomes one transcript through the model
// gateway the caller's route names. The form of the request follows from the
// model id alone: dedicated speech models get a multipart upload to
// "/audio/transcriptions", every other model a chat completion that carries
// the audio inline. `transcribe` makes exactly one request, never retries,
// logs nothing and holds no lock while it waits; its failures are one text
// each, carrying the whole answer body where one was read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
struct AiRoute;
}  // namespace vantu::net

namespace vantu::stt {

inline constexpr std::string_view kTranscriptionPath = "/audio/transcriptions";
inline constexpr std::string_view kChatPath = "/chat/completions";
inline constexpr std::string_view kInstruction =
    "Transcribe this audio verbatim in the language spoken. Output ONLY the transcript - no quotes, no labels, no "
    "commentary. If the audio is silent or unintelligible, output an empty string.";
inline constexpr std::string_view kHintOpening = "Names that may appear (use these exact spellings): ";
// Far above any transcript; an answer that never ends fails here instead of
// filling memory until the client's time-out.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

// What a recording became: the text (possibly empty), the usage figures the
// answer reported, and the time the whole operation took.
struct SttResult {
  std::string text;
  std::optional<double> seconds;  // only the transcription endpoint reports it
  std::optional<double> cost;     // US dollars, unchecked
  std::uint64_t elapsed_ms = 0;
  bool operator==(const SttResult&) const = default;
};

struct SttUsage {
  std::optional<double> seconds;
  std::optional<double> cost;
  bool operator==(const SttUsage&) const = default;
};

// The transcription endpoint's answer.
struct SttResponse {
  std::string text;
  std::optional<SttUsage> usage;
  bool operator==(const SttResponse&) const = default;
};

// Whether the model is reached through the transcription endpoint: its id,
// ASCII letters lower-cased, contains a marker of a dedicated speech model.
bool is_transcription_model(std::string_view model);

// "Names that may appear (use these exact spellings): A, B." over the names
// trimmed, blanks skipped and repeats (ASCII letters folded) dropped, the
// first spelling kept; none when no name is left.
std::optional<std::string> vocabulary_hint(std::span<const std::string> names);

// A chat model's transcript without the labels and the one pair of quotes
// that models put around it, trimmed.
std::string clean_chat_transcript(std::string_view text);

// The transcription answer read strictly: a repeated member, a missing
// "text" or a member of the wrong type fails with the JSON reader's message;
// only white space may follow the value.
std::expected<SttResponse, std::string> read_stt_response(std::string_view body);

// The chat form's instruction, followed by one space and the hint when
// there is one.
std::string chat_prompt(const std::optional<std::string>& hint);

// The chat form's body, members in the order the gateway documents.
json::Value chat_body(std::string_view model, std::string_view audio_base64, std::string_view prompt);

// One part of a multipart/form-data body.
struct FormPart {
  std::string_view name;
  std::optional<std::string_view> file_name;
  std::optional<std::string_view> content_type;
  std::string_view value;
};

// The multipart/form-data body of `parts` in order, delimited by
// `boundary`, which the caller has made sure occurs in no value.
std::string multipart_body(std::span<const FormPart> parts, std::string_view boundary);

// A boundary that occurs in none of `values`.
std::string pick_boundary(std::span<const std::string_view> values);

// What a transcription exchange's answer gives: the result or the failure
// text. `started` is the operation's start on the monotonic clock.
std::expected<SttResult, std::string> read_transcription_answer(long status, std::string_view body,
                                                                std::chrono::steady_clock::time_point started);
// The same for the chat form.
std::expected<SttResult, std::string> read_chat_answer(long status, std::string_view body,
                                                       std::chrono::steady_clock::time_point started);

// Turns the WAV bytes into a transcript through `route`, in the form that
// `model` takes, with the hint made from `vocabulary`. After a success the
// text is offered to the crash-report scrubbing. When `stop` fires the
// request is abandoned and nothing is remembered.
std::expected<SttResult, std::string> transcribe(std::string wav, const net::HttpClient& client,
                                                 const net::AiRoute& route, std::string_view model,
                                                 std::span<const std::string> vocabulary, std::stop_token stop = {});

}  // namespace vantu::stt

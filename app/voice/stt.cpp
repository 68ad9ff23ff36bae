/*
 * Turns a WAV recording into text with one request in one of two forms. transcribe picks the form
 * from the model id, builds a multipart upload or a JSON chat body, frees the recording, waits for
 * the exchange and passes the answer to the reader that belongs to the form. The two readers
 * differ in strictness: the transcription answer goes through typed field tables, while the chat
 * answer is searched step by step for its first message. Both yield an SttResult whose elapsed
 * time counts from the start of transcribe.
 */
#include "app/voice/stt.h"

#include <array>

#include <fmt/format.h>

#include "app/diagnostics/crash_state.h"
#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "app/accounts/service_client.h"
#include "core/base/crypto.h"
#include "shared/base/base64.h"
#include "shared/base/unicode.h"

namespace vantu::stt {

namespace {

// Tested in this order; the first hit decides.
constexpr std::array<std::string_view, 7> kTranscriptionMarkers = {"stt",   "whisper",  "transcri",  "scribe",
                                                                   "nova-", "deepgram", "assemblyai"};
// Matched with their case and colon, so "Transcript:" does not match the start of "Transcription:"
// and both words need their own entry.
constexpr std::array<std::string_view, 4> kTranscriptLabels = {"Transcript:", "transcript:", "Transcription:",
                                                               "transcription:"};

// Uses the monotonic clock, so a change of the system time during the wait cannot distort the
// figure.
std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point started) {
  auto elapsed = std::chrono::steady_clock::now() - started;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::string http_failure(long status, std::string_view body) {
  return fmt::format("stt http {}: {}", sync_loop::status_text(status), body);
}

bool success_status(long status) { return status >= 200 && status <= 299; }

// A number of either kind read as a 64-bit float; null or absent is none.
json::Result<std::optional<double>> read_opt_f64(const json::Node& node) {
  // Whole numbers are accepted as well, so a cost written as 1 reads as 1.0. A string such as "1"
  // fails, and with it the whole answer.
  if (node.is_null()) return std::nullopt;
  switch (node.kind()) {
    case json::Node::Kind::Int: return static_cast<double>(node.as_int());
    case json::Node::Kind::UInt: return static_cast<double>(node.as_uint());
    case json::Node::Kind::Float: return node.as_float();
    default: break;
  }
  return std::unexpected(
      json::Error{fmt::format("invalid type: {}, expected f64", json::describe(node)), node.end()});
}

const std::array<json::Field<SttUsage>, 2> kUsageFields = {
    json::field("seconds", &SttUsage::seconds, read_opt_f64, json::Presence::Optional),
    json::field("cost", &SttUsage::cost, read_opt_f64, json::Presence::Optional),
};

// A null "usage" counts the same as a missing one; anything else has to read as a record.
json::Result<std::optional<SttUsage>> read_opt_usage(const json::Node& node) {
  if (node.is_null()) return std::nullopt;
  auto usage = json::read_record<SttUsage>(node, kUsageFields, {"struct SttUsage", "struct SttUsage with 2 elements"});
  if (!usage) return std::unexpected(std::move(usage.error()));
  return std::optional<SttUsage>(*usage);
}

// "text" is not marked optional, so an answer without it is an error, whereas an empty string is a
// valid transcript.
const std::array<json::Field<SttResponse>, 2> kResponseFields = {
    json::field("text", &SttResponse::text, json::read_string),
    json::field("usage", &SttResponse::usage, read_opt_usage, json::Presence::Optional),
};

}  // namespace

// A marker may stand anywhere in the id: "Whisper-1" is lowered to "whisper-1" and matches
// "whisper". Adding a marker moves the models it matches from the chat form to the upload form.
bool is_transcription_model(std::string_view model) {
  const std::string lowered = unicode::ascii_lower(model);
  for (std::string_view marker : kTranscriptionMarkers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

// For " Oslo ", "OSLO", "" and "Rome" the list becomes "Oslo, Rome": the second folds to the same
// key as the first, and the blank is skipped.
std::optional<std::string> vocabulary_hint(std::span<const std::string> names) {
  // These views point into the caller's names, which is enough because the joined string is built
  // before returning.
  std::vector<std::string_view> kept;
  std::vector<std::string> folded;
  for (const std::string& name : names) {
    std::string_view trimmed = unicode::trim(name);
    if (trimmed.empty()) continue;
    std::string key = unicode::ascii_lower(trimmed);
    // A linear search per name, so the work grows with the square of the list's length.
    if (std::ranges::find(folded, key) != folded.end()) continue;
    folded.push_back(std::move(key));
    kept.push_back(trimmed);
  }
  if (kept.empty()) return std::nullopt;
  return fmt::format("{}{}.", kHintOpening, fmt::join(kept, ", "));
}

std::string clean_chat_transcript(std::string_view text) {
  text = unicode::trim(text);
  // Labels go before quotes: `Transcript: "hi"` first becomes `"hi"` and then `hi`. Trimming after
  // a label brings the quote to the front, where the next step looks for it.
  for (std::string_view label : kTranscriptLabels) {
    if (text.starts_with(label)) text = unicode::trim(text.substr(label.size()));
  }
  // The length test keeps front and back off an empty text and stops a lone quote from counting as
  // both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  // Trims once more for white space that stood inside the quotes.
  return std::string(unicode::trim(text));
}

std::expected<SttResponse, std::string> read_stt_response(std::string_view body) {
  return json::read_record_text<SttResponse>(body, kResponseFields,
                                             {"struct SttResponse", "struct SttResponse with 2 elements"});
}

std::string chat_prompt(const std::optional<std::string>& hint) {
  std::string prompt(kInstruction);
  if (hint) prompt += " " + *hint;
  return prompt;
}

// Builds a single user message with two parts, the instruction first and the recording second. The
// format is fixed to "wav", so the encoded bytes must be a WAV file.
json::Value chat_body(std::string_view model, std::string_view audio_base64, std::string_view prompt) {
  json::Value text_part;
  text_part["type"] = "text";
  text_part["text"] = prompt;
  json::Value audio;
  audio["data"] = audio_base64;
  audio["format"] = "wav";
  json::Value audio_part;
  audio_part["type"] = "input_audio";
  audio_part["input_audio"] = std::move(audio);
  json::Value message;
  message["role"] = "user";
  message["content"] = json::Value::array({std::move(text_part), std::move(audio_part)});
  json::Value body;
  body["model"] = model;
  body["messages"] = json::Value::array({std::move(message)});
  // Zero temperature asks for the least varied output, which suits a verbatim transcript; the
  // token limit below bounds the length of the answer.
  body["temperature"] = 0.0;
  body["max_tokens"] = 1500;
  body["usage"] = {{"include", true}};
  return body;
}

std::string multipart_body(std::span<const FormPart> parts, std::string_view boundary) {
  // An estimate to avoid repeated growth while large audio is appended. The closing line needs the
  // boundary and 6 more bytes, and 128 per part allows for its headers; a low guess would cost a
  // reallocation, not correctness.
  std::size_t size = boundary.size() + 8;
  for (const FormPart& part : parts) size += part.value.size() + boundary.size() + 128;
  std::string body;
  body.reserve(size);
  for (const FormPart& part : parts) {
    body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"", boundary, part.name);
    if (part.file_name) body += fmt::format("; filename=\"{}\"", *part.file_name);
    body += "\r\n";
    if (part.content_type) body += fmt::format("Content-Type: {}\r\n", *part.content_type);
    // This empty line ends the part's headers; without it the value would be read as header text.
    body += "\r\n";
    body += part.value;
    // The line break belongs to the next delimiter and not to the value, so the audio bytes arrive
    // unchanged.
    body += "\r\n";
  }
  // The two trailing dashes mark the end of the whole form.
  body += fmt::format("--{}--\r\n", boundary);
  return body;
}

// Sixteen random bytes give 32 hex digits, so the boundary has 43 characters, within the 70 that
// multipart allows. A value containing it would end its part early, hence the search and the new
// draw on a clash.
std::string pick_boundary(std::span<const std::string_view> values) {
  for (;;) {
    std::string boundary = "vantu-form-";
    for (std::uint8_t byte : crypto::random_bytes(16)) boundary += fmt::format("{:02x}", byte);
    const bool clashes = std::ranges::any_of(values, [&](std::string_view v) { return v.find(boundary) != v.npos; });
    if (!clashes) return boundary;
  }
}

std::expected<SttResult, std::string> read_transcription_answer(long status, std::string_view body,
                                                                std::chrono::steady_clock::time_point started) {
  if (!success_status(status)) return std::unexpected(http_failure(status, body));
  auto response = read_stt_response(body);
  // The body is quoted in the message because it shows what the gateway sent in place of the
  // expected record.
  if (!response) return std::unexpected(fmt::format("stt parse: {}; body: {}", response.error(), body));
  SttResult result{std::move(response->text), std::nullopt, std::nullopt, 0};
  if (response->usage) {
    result.seconds = response->usage->seconds;
    result.cost = response->usage->cost;
  }
  result.elapsed_ms = elapsed_ms_since(started);
  return result;
}

std::expected<SttResult, std::string> read_chat_answer(long status, std::string_view body,
                                                       std::chrono::steady_clock::time_point started) {
  if (!success_status(status)) return std::unexpected(http_failure(status, body));
  auto answer = json::parse(body);
  if (!answer) return std::unexpected("stt envelope parse: " + answer.error().text(body));
  // Points into the parsed answer, so it is valid as long as that answer lives. It stays null if
  // any level has the wrong type, which gives a single error below instead of an exception.
  const json::Value* content = nullptr;
  if (answer->is_object()) {
    auto choices = answer->find("choices");
    // The emptiness test has to precede front(), and choices after the first are ignored.
    if (choices != answer->end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
      const json::Value& choice = choices->front();
      auto message = choice.find("message");
      if (message != choice.end() && message->is_object()) {
        auto found = message->find("content");
        if (found != message->end() && found->is_string()) content = &*found;
      }
    }
  }
  if (content == nullptr) return std::unexpected(fmt::format("stt: no message content in response: {}", body));
  SttResult result{clean_chat_transcript(content->get_ref<const std::string&>()), std::nullopt, std::nullopt, 0};
  // The content was found, so the answer is known to be an object here. A malformed "usage" or
  // "cost" is passed over and the transcript kept, unlike in the transcription form; seconds
  // remain unset.
  auto usage = answer->find("usage");
  if (usage != answer->end() && usage->is_object()) {
    auto cost = usage->find("cost");
    if (cost != usage->end() && cost->is_number()) result.cost = cost->get<double>();
  }
  result.elapsed_ms = elapsed_ms_since(started);
  return result;
}

std::expected<SttResult, std::string> transcribe(std::string wav, const net::HttpClient& client,
                                                 const net::AiRoute& route, std::string_view model,
                                                 std::span<const std::string> vocabulary, std::stop_token stop) {
  // Taken before encoding and body building, so the reported time covers them as well as the wait.
  const auto started = std::chrono::steady_clock::now();
  const bool upload = is_transcription_model(model);
  const std::optional<std::string> hint = vocabulary_hint(vocabulary);
  auto request = net::build_ai_request(route, upload ? kTranscriptionPath : kChatPath);
  if (!request) return std::unexpected("stt request: " + request.error());
  request->max_body_bytes = kMaxAnswerBytes;
  if (upload) {
    // The parts are views of the recording, the model id and the hint, so none of these may change
    // or go away until multipart_body has copied them.
    std::vector<FormPart> parts{{"file", "audio.wav", "audio/wav", wav}, {"model", std::nullopt, std::nullopt, model}};
    if (hint) parts.push_back({"prompt", std::nullopt, std::nullopt, *hint});
    // The audio is among the values searched, since raw bytes could contain the boundary too.
    std::vector<std::string_view> values;
    for (const FormPart& part : parts) values.push_back(part.value);
    const std::string boundary = pick_boundary(values);
    request->headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    request->body = multipart_body(parts, boundary);
  } else {
    // JSON cannot carry raw bytes; base64 turns every 3 bytes into 4 characters, so this body is
    // about a third larger than the recording.
    const std::string audio = base64::encode(wav);
    request->headers.emplace_back("Content-Type", "application/json");
    request->body = json::dump(chat_body(model, audio, chat_prompt(hint)));
  }
  // The body holds its own copy now; the recording goes before the wait.
  std::string().swap(wav);

  auto response = client.exchange(*request, stop);
  if (!response) {
    // The prefix tells whether the gateway had begun to answer when the exchange failed.
    return std::unexpected((response.error().answered ? "stt body: " : "stt request: ") + response.error().text);
  }
  // A stop can also arrive once the exchange has succeeded. The answer is then dropped before it
  // is read, so no transcript is remembered.
  if (stop.stop_requested()) return std::unexpected(std::string("stt request: the exchange was abandoned"));
  auto result = upload ? read_transcription_answer(response->status, response->body, started)
                       : read_chat_answer(response->status, response->body, started);
  // Failure texts are not passed on here, even when they quote an answer body.
  if (result) monitoring::remember_transcript(result->text);
  return result;
}

}  // namespace vantu::stt

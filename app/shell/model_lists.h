// The model ids the settings page offers: speech-to-text models and
// organiser models from the OpenRouter API's public catalogue, fetched
// without a key and kept for the rest of the run once a fetch succeeded.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
}

namespace vantu::lib {

class AppHandle;

// Both lists sorted byte by byte, without repeats.
struct ModelLists {
  std::vector<std::string> stt;
  std::vector<std::string> llm;
};

// {"stt": [...], "llm": [...]}.
json::Value to_json(const ModelLists& lists);

using ModelTest = std::function<bool(const json::Value& record)>;

// The text "id"s of the catalogue's "data" records that pass `test`, in
// array order; nothing when "data" is not an array.
std::vector<std::string> collect_model_ids(const json::Value& catalogue, const ModelTest& test);
// The same, sorted and without repeats.
std::vector<std::string> sorted_model_ids(const json::Value& catalogue, const ModelTest& test);
// Takes audio, answers text, and is no "openrouter/" router id.
bool is_speech_model(const json::Value& record);
// Takes images and answers text.
bool is_text_model(const json::Value& record);

// One GET of `url` with no header of its own: the body as JSON, else
// "models fetch: ..." (no answer, or a status outside 200-299) or
// "models parse: ...".
std::expected<json::Value, std::string> fetch_model_catalogue(const net::HttpClient& http, const std::string& url);

// The cached lists, else the transcription catalogue and then the full one
// under `base_url`, stopping at the first failure; only a success is cached.
std::expected<ModelLists, std::string> list_models(const AppHandle& app, std::string_view base_url);

}  // namespace vantu::lib

/*
 * Builds two lists of model ids by fetching JSON catalogues over HTTP, filtering their records
 * with predicates, then sorting the ids and dropping repeats. list_models drives the work: it
 * answers from the cache in the app state when it can, else fetches two catalogues in turn and
 * fills that cache. Odd records are skipped and a catalogue of another shape gives an empty list,
 * while transport, status and parse failures come back as error text.
 */
#include "app/shell/model_lists.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/net/http_client.h"
#include "app/base/handle.h"

namespace vantu::lib {

namespace {

// Whether the array at record.architecture.<key> holds the text `wanted`.
bool modality_holds(const json::Value& record, std::string_view key, std::string_view wanted) {
  if (!record.is_object()) return false;
  // Presence and type are checked at each level before the next lookup, so a record lacking one
  // simply does not match.
  auto architecture = record.find("architecture");
  if (architecture == record.end() || !architecture->is_object()) return false;
  auto list = architecture->find(key);
  if (list == architecture->end() || !list->is_array()) return false;
  return std::any_of(list->begin(), list->end(),
                     [&](const json::Value& item) { return item.is_string() && item.get_ref<const std::string&>() == wanted; });
}

void sort_unique(std::vector<std::string>& ids) {
  // std::unique drops only adjacent repeats, so the sort must come first: b, a, b becomes a, b, b
  // and then a, b.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

json::Value to_json(const ModelLists& lists) {
  json::Value value = json::Value::object();
  value["stt"] = lists.stt;
  value["llm"] = lists.llm;
  return value;
}

std::vector<std::string> collect_model_ids(const json::Value& catalogue, const ModelTest& test) {
  std::vector<std::string> ids;
  if (!catalogue.is_object()) return ids;
  auto data = catalogue.find("data");
  if (data == catalogue.end() || !data->is_array()) return ids;
  for (const json::Value& record : *data) {
    // The test sees the record before its type is checked, so a ModelTest must cope with values
    // that are not objects.
    if (!test(record) || !record.is_object()) continue;
    auto id = record.find("id");
    if (id != record.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

std::vector<std::string> sorted_model_ids(const json::Value& catalogue, const ModelTest& test) {
  auto ids = collect_model_ids(catalogue, test);
  sort_unique(ids);
  return ids;
}

bool is_speech_model(const json::Value& record) {
  if (!modality_holds(record, "input_modalities", "audio") || !modality_holds(record, "output_modalities", "text"))
    return false;
  auto id = record.find("id");
  // A record without a text id passes here; collect_model_ids drops it afterwards.
  return !(id != record.end() && id->is_string() && id->get_ref<const std::string&>().starts_with("openrouter/"));
}

bool is_text_model(const json::Value& record) {
  return modality_holds(record, "input_modalities", "image") && modality_holds(record, "output_modalities", "text");
}

std::expected<json::Value, std::string> fetch_model_catalogue(const net::HttpClient& http, const std::string& url) {
  auto answer = http.send(net::HttpRequest{.url = url});
  if (!answer) return std::unexpected(fmt::format("models fetch: {}", answer.error()));
  // An error status with a JSON body would otherwise be cached as empty
  // lists until the program restarts.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(fmt::format("models fetch: the model list answered HTTP {}", answer->status));
  auto parsed = json::parse(answer->body);
  if (!parsed) return std::unexpected(fmt::format("models parse: {}", parsed.error().message));
  return std::move(*parsed);
}

std::expected<ModelLists, std::string> list_models(const AppHandle& app, std::string_view base_url) {
  AppState& state = app.state();
  if (auto cached = state.models_cache.copy()) return *cached->lists;
  if (!state.http) return std::unexpected(std::string("models fetch: no HTTP client"));

  std::string base(base_url);
  while (base.ends_with('/')) base.pop_back();
  auto transcription = fetch_model_catalogue(*state.http, base + "/models?output_modalities=transcription");
  if (!transcription) return std::unexpected(transcription.error());
  auto full = fetch_model_catalogue(*state.http, base + "/models");
  if (!full) return std::unexpected(full.error());

  ModelLists lists;
  // This catalogue was already narrowed by the query, so every record is accepted, "openrouter/"
  // ids included.
  lists.stt = sorted_model_ids(*transcription, [](const json::Value&) { return true; });
  auto speech = sorted_model_ids(*full, is_speech_model);
  lists.stt.insert(lists.stt.end(), speech.begin(), speech.end());
  // Two sorted lists joined end to end are not sorted, and an id may be in both catalogues.
  sort_unique(lists.stt);
  lists.llm = sorted_model_ids(*full, is_text_model);

  // Reached only once both fetches succeeded; lists that came out empty are cached too.
  state.models_cache.set(CachedModelLists{std::chrono::steady_clock::now(), std::make_shared<const ModelLists>(lists)});
  return lists;
}

}  // namespace vantu::lib

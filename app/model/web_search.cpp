/*
 * Asks a search-capable model one question and reduces its reply to a text or one sentence of
 * failure. web_search builds the request on the given route, sends it through the shared client
 * and hands status and body to read_search_answer, which needs no network and can be tested alone.
 */
#include "app/model/web_search.h"

#include <limits>
#include <utility>

#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "core/language/research.h"
#include "shared/base/json.h"
#include "shared/prompt_text.h"

namespace vantu::llm {

namespace {

constexpr std::string_view kUnreadable = "The search returned an unreadable answer.";
constexpr std::string_view kNoAnswer = "The search returned no answer.";

}  // namespace

SearchResult read_search_answer(std::uint16_t status, std::string_view body) {
  // Judged before the body, so a 404 carrying a well-formed answer is still a failure.
  if (status < 200 || status > 299) {
    return std::unexpected("The search could not be completed (HTTP " + std::to_string(status) + ").");
  }
  auto answer = json::parse(body);
  if (!answer) return std::unexpected(std::string(kUnreadable));
  if (!answer->is_object()) return std::unexpected(std::string(kNoAnswer));
  auto choices = answer->find("choices");
  if (choices == answer->end() || !choices->is_array() || choices->empty()) {
    return std::unexpected(std::string(kNoAnswer));
  }
  const json::Value& first = (*choices)[0];
  if (!first.is_object()) return std::unexpected(std::string(kNoAnswer));
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::unexpected(std::string(kNoAnswer));
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::unexpected(std::string(kNoAnswer));
  // An empty string is a result too, not a failure.
  return content->get<std::string>();
}

SearchResult web_search(const net::HttpClient& client, const net::AiRoute& route, std::string_view question) {
  auto request = net::build_ai_request(route, "/chat/completions");
  if (!request) return std::unexpected("research request: " + request.error());
  // build_ai_request sets only the credential and the client headers, so the body's type is added
  // here.
  request->headers.emplace_back("Content-Type", "application/json");
  request->body = json::dump(research::research_request(prompt_text::replace_invisible(question)));
  // A body that breaks off still comes with its status, so a refusal is told
  // apart from a broken success.
  request->answer_broken_bodies = true;
  auto response = client.exchange(*request);
  if (!response) return std::unexpected("research request: " + response.error().text);
  long status = response->status;
  // The cast below would wrap: 65736 would become 200 and pass for a success. Anything out of
  // range turns into 0, which read_search_answer refuses.
  if (status < 0 || status > std::numeric_limits<std::uint16_t>::max()) status = 0;
  return read_search_answer(static_cast<std::uint16_t>(status), response->body);
}

}  // namespace vantu::llm

// The program's one web search: a research question answered by a
// search-capable model on the ordinary model route, handed back as the
// model's text. Cleaning, shortening and storing the findings belong to the
// callers; nothing here logs, stores or emits.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantu::net {
class HttpClient;
struct AiRoute;
}  // namespace vantu::net

namespace vantu::llm {

using SearchResult = std::expected<std::string, std::string>;

// Reads a search answer that arrived with `status`: "The search could not be
// completed (HTTP {status})." outside 200..299 whatever the body says, "The
// search returned an unreadable answer." for a body that is not JSON (an
// empty one included), "The search returned no answer." unless
// choices[0].message.content is a string, which is then the result
// unchanged. Pure.
SearchResult read_search_answer(std::uint16_t status, std::string_view body);

// Sends research::research_request of the question with every invisible
// character turned into one space, as POST "/chat/completions" on the route.
// Fails with "research request: ..." when no answer head arrived; a body
// that breaks off is read as empty. The shared client's time-out and byte
// cap bound the wait and the answer.
SearchResult web_search(const net::HttpClient& client, const net::AiRoute& route, std::string_view question);

}  // namespace vantu::llm

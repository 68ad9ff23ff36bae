#include "app/model/chat_text.h"

namespace vantu::llm {

ChatResult chat_text(const net::HttpClient& client, const net::AiRoute& route, const ChatRequest& request) {
  // The plain exchange is exactly this call; it only keeps no record.
  return post_chat(client, route, request, AttemptObserver{});
}

}  // namespace vantu::llm

// The single-attempt model call whose answer is plain text for the caller to
// interpret (the day's plan chat, the task enhancement). It sends the
// caller's body unchanged and hands back the first choice's text, or one
// sentence; it never re-asks, switches provider, retries or widens the token
// ceiling: callers decide that by comparing the sentences of
// `llm::answer_text` word for word. Nothing is logged or stored.
#pragma once

#include "app/model/chat.h"

namespace vantu::llm {

// One exchange of `request` on the route: "llm request: ..." when no answer
// arrived, "llm body: ..." when its body could not be read whole, the
// service's sentence for a status outside 200..299, "llm envelope parse: ..."
// for a success that is not JSON, else what `llm::answer_text` reads (a 200
// carrying only an "error" object is kNoAnswerText). Any number may run at
// once on one client.
ChatResult chat_text(const net::HttpClient& client, const net::AiRoute& route, const ChatRequest& request);

}  // namespace vantu::llm

// What the page's waiting call receives for a reply. WebKit takes a value
// only when one can be made in a script context it still uses; without one
// it takes nothing but an error sentence. So a reply that must go without a
// context is always a failure to the page: a success, whose value cannot go,
// says its answer was lost, and a failure keeps the one sentence it has.
#pragma once

#include <string>
#include <string_view>

#include "app/ipc/invocation.h"

namespace vantu::ipc {

// The page's own sentence for a call whose answer it never got (the bridge
// says the same when WebKit resolves a call without a value).
inline constexpr std::string_view kAnswerLost =
    "Vantu's answer did not reach this window, so check whether it was done before you try again.";

struct PageReply {
  // True: `text` is the JSON text of {"ok": value} or {"err": value}, for a
  // value made in a context. False: `text` is the error sentence.
  bool value = false;
  std::string text;
  bool operator==(const PageReply&) const = default;
};

// `reply` as it goes to the page, with (`in_context`) or without a script
// context to make a value in. Without one, a failure's sentence is its text,
// or the `message` of a failure record; a failure with neither, like any
// success, goes as kAnswerLost.
PageReply page_reply(const Reply& reply, bool in_context);

}  // namespace vantu::ipc

/*
 * Wraps a reply in an envelope when there is a context, and otherwise reduces it to one error
 * sentence.
 */
#include "app/ipc/page_reply.h"

#include "shared/base/unicode.h"

namespace vantu::ipc {

namespace {

// A failure's one sentence: its text, or the message of its record.
const std::string* failure_sentence(const json::Value& value) {
  const json::Value* sentence = &value;
  if (value.is_object()) {
    auto message = value.find("message");
    if (message == value.end()) return nullptr;
    sentence = &*message;
  }
  if (!sentence->is_string()) return nullptr;
  const auto& text = sentence->get_ref<const std::string&>();
  // Trimming only decides whether the text is blank; the sentence itself is passed on with its
  // spaces. The pointer leads into the reply's value, so page_reply copies it before returning.
  return unicode::trim(text).empty() ? nullptr : &text;
}

}  // namespace

PageReply page_reply(const Reply& reply, bool in_context) {
  if (in_context) {
    json::Value envelope = json::Value::object();
    envelope[reply.ok ? "ok" : "err"] = reply.value;
    return {true, json::dump(envelope)};
  }
  if (!reply.ok) {
    if (const std::string* sentence = failure_sentence(reply.value)) return {false, *sentence};
  }
  // Reached by successes and by failures without a usable sentence.
  return {false, std::string(kAnswerLost)};
}

}  // namespace vantu::ipc

/*
 * Turns the callback-style dialogs into blocking calls, and decides which message choices count as
 * a confirmation. Each ask function hands its request and an answer handler to Dialogs, then
 * sleeps on a future that the handler fills.
 */
#include "app/base/platform/dialogs.h"

#include <future>
#include <memory>

namespace vantu::platform {
namespace {

// Shows a dialog through `show` and waits for its one answer; a dialog
// dropped without answering counts as cancelled.
template <class Answer, class Show>
Answer wait_for_answer(Show show, Answer cancelled) {
  // Shared because std::function needs a copyable callable, while a promise can only be moved.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // The handler may run once: a second set_value throws std::future_error into the code that
  // called it.
  show([promise](Answer answer) { promise->set_value(std::move(answer)); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return cancelled;
  }
}

}  // namespace

bool message_confirmed(const MessageChoice& choice, std::string_view confirm_label) {
  switch (choice.kind) {
    case MessageChoice::Kind::Ok:
    case MessageChoice::Kind::Yes:
      return true;
    case MessageChoice::Kind::Custom:
      // An empty confirm_label matches no custom button, not even one whose own label is empty.
      return !confirm_label.empty() && choice.label == confirm_label;
    default:
      return false;
  }
}

bool ask_message(Dialogs& dialogs, MessageDialog dialog) {
  // The lambda runs once, before this call returns, so it can capture by reference and move the
  // dialog out.
  return wait_for_answer<bool>(
      [&](std::function<void(bool)> answer) { dialogs.show_message(std::move(dialog), std::move(answer)); }, false);
}

PathsAnswer ask_files(Dialogs& dialogs, FileDialog dialog, bool multiple) {
  return wait_for_answer<PathsAnswer>(
      [&](std::function<void(PathsAnswer)> answer) {
        dialogs.pick_files(std::move(dialog), multiple, std::move(answer));
      },
      std::nullopt);
}

PathAnswer ask_folder(Dialogs& dialogs, FileDialog dialog) {
  return wait_for_answer<PathAnswer>(
      [&](std::function<void(PathAnswer)> answer) { dialogs.pick_folder(std::move(dialog), std::move(answer)); },
      std::nullopt);
}

PathAnswer ask_save_path(Dialogs& dialogs, FileDialog dialog) {
  return wait_for_answer<PathAnswer>(
      [&](std::function<void(PathAnswer)> answer) { dialogs.save_file(std::move(dialog), std::move(answer)); },
      std::nullopt);
}

}  // namespace vantu::platform

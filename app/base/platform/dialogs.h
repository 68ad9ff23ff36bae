// Native message and file dialogs. Each dialog answers once, to a handler or
// to a caller waiting for it on a thread of its own (never the main thread,
// which shows the dialog). Paths the program reads or writes on a page's
// behalf come only from these dialogs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::platform {

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialog {
  std::string title{};
  std::string message{};
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  // Labels in place of the default ones ("Quit anyway"); empty: the default.
  std::string ok_label{};
  std::string cancel_label{};
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialog {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> directory;
  std::optional<std::string> file_name;  // the suggested name of a save dialog
};

using PathsAnswer = std::optional<std::vector<std::filesystem::path>>;
using PathAnswer = std::optional<std::filesystem::path>;

// What the user did with a message dialog: pressed a standard button, a
// button with a label of our own, or closed the dialog without a choice.
struct MessageChoice {
  enum class Kind { Ok, Cancel, Yes, No, Custom, Closed };
  Kind kind = Kind::Closed;
  std::string label;  // Custom: the button's label
};

// Whether `choice` confirms: OK and Yes do, a custom button does when its
// label equals `confirm_label` (the stored label of the confirming button),
// anything else does not.
bool message_confirmed(const MessageChoice& choice, std::string_view confirm_label);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `on_answer` gets true for the OK or Yes button, false for the other one
  // or a dialog closed without a choice.
  virtual void show_message(MessageDialog dialog, std::function<void(bool)> on_answer) = 0;
  // None: cancelled.
  virtual void pick_files(FileDialog dialog, bool multiple, std::function<void(PathsAnswer)> on_answer) = 0;
  virtual void pick_folder(FileDialog dialog, std::function<void(PathAnswer)> on_answer) = 0;
  virtual void save_file(FileDialog dialog, std::function<void(PathAnswer)> on_answer) = 0;
};

// The waiting forms: block the calling thread until the dialog answers.
bool ask_message(Dialogs& dialogs, MessageDialog dialog);
PathsAnswer ask_files(Dialogs& dialogs, FileDialog dialog, bool multiple);
PathAnswer ask_folder(Dialogs& dialogs, FileDialog dialog);
PathAnswer ask_save_path(Dialogs& dialogs, FileDialog dialog);

}  // namespace vantu::platform

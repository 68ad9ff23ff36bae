/*
 * Turns one page call into one reply: the arguments are parsed, the grants and then the
 * availability are asked, and the name is split into plugin and command to pick the Handler method
 * that does the work. Event, opener, window and app calls return an Answer that handle() resolves
 * or rejects, while dialog calls keep the responder and settle it from a callback. The helpers
 * that read arguments treat a value of the wrong type as missing, and the command decides whether
 * a missing value gets a default or an error. Calls share the Handler's listeners and platform
 * services.
 */
#include "app/ipc/shell_commands.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/base/chosen_paths.h"
#include "app/ipc/grants.h"
#include "app/base/logging.h"

namespace vantu::shell {
namespace {

using Answer = std::expected<json::Value, std::string>;

// A missing key, a null value and a value that is no object all give nullptr, so callers need a
// single check. The pointer looks into `object` and holds only while that value lives unchanged.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a JSON true counts: 1, "true" and a missing member all read as false.
bool flag_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<double> number_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// Keeps what fits and drops the rest: without a list there are no filters, and an extension that
// is not a string is skipped. Each entry still yields a filter, so {"name": "Images",
// "extensions": ["png", 3]} becomes Images with png alone, and an entry without a name gets an
// empty one.
std::vector<platform::FileFilter> read_filters(const json::Value& options) {
  std::vector<platform::FileFilter> filters;
  const json::Value* list = member(options, "filters");
  if (list == nullptr || !list->is_array()) return filters;
  for (const auto& entry : *list) {
    platform::FileFilter filter{text_member(entry, "name").value_or(""), {}};
    if (const json::Value* extensions = member(entry, "extensions"); extensions && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// A default path that is an existing folder starts the dialog there; any
// other names the file, in its folder when it has one.
platform::FileDialog read_file_dialog(const json::Value& options) {
  platform::FileDialog dialog;
  dialog.title = text_member(options, "title").value_or("");
  dialog.filters = read_filters(options);
  if (auto default_path = text_member(options, "defaultPath"); default_path && !default_path->empty()) {
    std::filesystem::path path(*default_path);
    std::error_code ec;
    // The error_code overload keeps a path that cannot be examined from throwing; such a path
    // counts as no folder and is read as a file name below.
    if (std::filesystem::is_directory(path, ec)) {
      dialog.directory = path;
    } else {
      // Unless they are existing folders, "/home/u/out.csv" gives the folder "/home/u" and the
      // name "out.csv", "export.json" gives a name and no folder, and "/tmp/new/" gives the folder
      // "/tmp/new" and no name, since a trailing slash leaves the filename empty.
      if (path.has_parent_path()) dialog.directory = path.parent_path();
      if (path.has_filename()) dialog.file_name = path.filename().string();
    }
  }
  return dialog;
}

json::Value position_json(platform::PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json::Value size_json(platform::PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

// No monitor is an answer, not an error: the page gets null.
json::Value monitor_json(const std::optional<platform::Monitor>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"position", position_json(monitor->position)},
          {"size", size_json(monitor->size)},
          {"scaleFactor", monitor->scale_factor}};
}

// Settles a window call: an error keeps its text, a void result becomes null, and a value goes
// through `to_json`. The branch has to be `if constexpr`, because a void result has no value to
// pass on and that code would not compile for it.
template <class T, class F>
Answer from_window(const platform::WindowResult<T>& result, F to_json) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) {
    return json::Value(nullptr);
  } else {
    return to_json(*result);
  }
}

Answer from_void(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return json::Value(nullptr);
}

class Handler {
 public:
  Handler(ShellCommandDeps deps, bool local) : deps_(std::move(deps)), local_(local) {
    // event() uses the listeners without a check, so they must exist from here on.
    if (!deps_.listeners) deps_.listeners = std::make_shared<platform::PageListeners>();
  }

  // Parsing comes first because the grants judge the arguments as well as the name and the window.
  // Nothing is dispatched until both checks have passed, and each early return for a failed check
  // has already rejected the responder, so the page is not left waiting.
  void handle(ipc::Invocation invocation) {
    const auto* text = std::get_if<std::string>(&invocation.arguments);
    json::Value args = json::Value::object();
    // No text and empty text both leave the empty object in place, so a command without arguments
    // needs no case of its own.
    if (text != nullptr && !text->empty()) {
      auto parsed = json::parse(*text);
      if (!parsed) {
        invocation.responder.reject(fmt::format("The arguments of {} are not JSON: {}", invocation.name,
                                                parsed.error().message));
        return;
      }
      args = std::move(*parsed);
    }
    if (auto allowed = grants::authorize_shell_call(invocation.name, invocation.window, local_, args); !allowed) {
      invocation.responder.reject(allowed.error());
      return;
    }
    // Asked after the grants, so a call that is both refused and unavailable gets the refusal.
    if (auto absent = grants::unavailable_shell_command(invocation.name)) {
      invocation.responder.reject(*absent);
      return;
    }
    std::string_view key = invocation.name;
    // Relies on the name starting with "plugin:", as remove_prefix must not cut more than there
    // is. "plugin:window|set_size" becomes "window|set_size", with the bar at 6, the plugin
    // "window" and the command "set_size". Without a bar the whole key is the plugin and the
    // command is empty. These views point into invocation.name, which has to stay unchanged while
    // they are used.
    key.remove_prefix(std::string_view("plugin:").size());
    auto bar = key.find('|');
    std::string_view plugin = key.substr(0, bar);
    std::string_view command = bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);

    // Dialogs answer later, through the responder they keep.
    if (plugin == "dialog") {
      dialog(command, args, invocation);
      return;
    }
    // Starts as a refusal, so a plugin that matches no branch below is still answered.
    Answer answer = std::unexpected(fmt::format("{} is not available in this build", invocation.name));
    try {
      if (plugin == "event") {
        answer = event(command, args, invocation.window);
      } else if (plugin == "opener") {
        answer = opener(command, args);
      } else if (plugin == "window") {
        answer = window(command, args, invocation.window, invocation.name);
      } else if (plugin == "app") {
        answer = app(command, invocation.name);
      }
    } catch (const std::exception& e) {
      // The exception's text goes to the log only; the page gets a general sentence.
      logging::logger(logging::kShellTarget)->error("{} failed: {}", invocation.name, e.what());
      answer = std::unexpected(fmt::format("{} failed unexpectedly", invocation.name));
    }
    if (answer) {
      invocation.responder.resolve(std::move(*answer));
    } else {
      invocation.responder.reject(std::move(answer.error()));
    }
  }

 private:
  // The name is required before the command is looked at, so unlisten needs one too, although it
  // removes by window and id. Whatever is neither listen nor unlisten is emitted.
  Answer event(std::string_view command, const json::Value& args, const std::string& window) {
    auto name = text_member(args, "event");
    if (!name || name->empty()) return std::unexpected(std::string("The event needs a name."));
    if (command == "listen") {
      const json::Value* handler = member(args, "handler");
      if (handler == nullptr || !handler->is_number_integer()) {
        return std::unexpected(std::string("The event listener needs a handler."));
      }
      // The answered id is what the page hands back as "eventId", from the same window, to end the
      // subscription.
      return json::Value(deps_.listeners->listen(window, *name, handler->get<std::int64_t>()));
    }
    if (command == "unlisten") {
      const json::Value* id = member(args, "eventId");
      // A missing or non-integer id is passed over, and the page still gets null.
      if (id != nullptr && id->is_number_integer()) deps_.listeners->unlisten(window, id->get<std::int64_t>());
      return json::Value(nullptr);
    }
    // emit and emit_to: every page gets every event, so a target changes
    // nothing; the back end's listeners get it too.
    json::Value payload = args.contains("payload") ? args["payload"] : json::Value(nullptr);
    if (deps_.services.windows) {
      // A failed send to the pages is only logged: the back end's listeners are still served and
      // the caller still gets null.
      if (auto sent = deps_.services.windows->emit_to_all(*name, json::dump(payload)); !sent) {
        logging::logger(logging::kShellTarget)->debug("emit {}: {}", *name, sent.error());
      }
    }
    if (deps_.deliver) deps_.deliver(*name, payload);
    return json::Value(nullptr);
  }

  // Each path through here either settles the responder or hands it to a callback; handle() does
  // nothing more for a dialog.
  void dialog(std::string_view command, const json::Value& args, ipc::Invocation& invocation) {
    auto& dialogs = deps_.services.dialogs;
    if (!dialogs) {
      invocation.responder.reject(fmt::format("{} is not available in this build", invocation.name));
      return;
    }
    // Copies, because the callbacks may run after handle() has returned and its invocation is
    // gone.
    std::string window = invocation.window;
    ipc::Responder responder = invocation.responder;
    if (command == "message") {
      platform::MessageDialog message;
      message.message = text_member(args, "message").value_or("");
      message.title = text_member(args, "title").value_or(deps_.identity.product_name);
      auto kind = text_member(args, "kind").value_or("info");
      // An unknown kind falls back to Info, and unknown buttons fall back to a lone Ok.
      message.kind = kind == "error"     ? platform::MessageKind::Error
                     : kind == "warning" ? platform::MessageKind::Warning
                                         : platform::MessageKind::Info;
      auto buttons = text_member(args, "buttons").value_or("Ok");
      message.buttons = buttons == "OkCancel" ? platform::MessageButtons::OkCancel
                        : buttons == "YesNo"  ? platform::MessageButtons::YesNo
                                              : platform::MessageButtons::Ok;
      message.ok_label = text_member(args, "okLabel").value_or("");
      message.cancel_label = text_member(args, "cancelLabel").value_or("");
      dialogs->show_message(std::move(message), [responder](bool confirmed) mutable {
        responder.resolve(json::Value(confirmed));
      });
      return;
    }
    // An "options" of null works like an empty object, since the readers find no members in
    // either.
    const json::Value options = args.contains("options") ? args["options"] : json::Value::object();
    platform::FileDialog file_dialog = read_file_dialog(options);
    if (command == "save") {
      dialogs->save_file(std::move(file_dialog), [responder, window](platform::PathAnswer path) mutable {
        if (!path) {
          responder.resolve(nullptr);
          return;
        }
        // The span presents the one path as a list of one. Remembering comes before the answer, so
        // that a command the page sends as soon as it has the path finds it already recorded.
        remember_chosen_paths(window, std::span(&*path, 1));
        responder.resolve(json::Value(path->string()));
      });
      return;
    }
    if (command != "open") {
      responder.reject(fmt::format("{} is not available in this build", invocation.name));
      return;
    }
    bool multiple = flag_member(options, "multiple");
    // A list for several, one path for one, null when cancelled.
    auto answer_paths = [responder, window, multiple](platform::PathsAnswer paths) mutable {
      if (!paths || paths->empty()) {
        responder.resolve(nullptr);
        return;
      }
      remember_chosen_paths(window, *paths);
      if (!multiple) {
        responder.resolve(json::Value(paths->front().string()));
        return;
      }
      json::Value list = json::Value::array();
      for (const auto& path : *paths) list.push_back(path.string());
      responder.resolve(std::move(list));
    };
    // A folder pick goes through the same answer code as a list of one, so it is remembered in the
    // same way. "multiple" still shapes the reply: with it set, the page gets a list holding the
    // one folder.
    if (flag_member(options, "directory")) {
      dialogs->pick_folder(std::move(file_dialog), [answer = std::move(answer_paths)](platform::PathAnswer path) mutable {
        if (!path) return answer(std::nullopt);
        answer(std::vector<std::filesystem::path>{*path});
      });
      return;
    }
    dialogs->pick_files(std::move(file_dialog), multiple, std::move(answer_paths));
  }

  // A missing url is passed on as an empty string, and the opener's own result decides the reply.
  Answer opener(std::string_view command, const json::Value& args) {
    auto& opener = deps_.services.opener;
    if (!opener) return std::unexpected(std::string("Opening links is not available in this build."));
    if (command == "open_url") return from_void(opener->open_url(text_member(args, "url").value_or("")));
    if (command == "reveal_item_in_dir") {
      // "path" and "paths" may come together: the single one goes first, then the strings of the
      // list in their order; other entries are skipped.
      std::vector<std::string> paths;
      if (auto path = text_member(args, "path")) paths.push_back(*path);
      if (const json::Value* list = member(args, "paths"); list && list->is_array()) {
        for (const auto& p : *list) {
          if (p.is_string()) paths.push_back(p.get<std::string>());
        }
      }
      if (paths.empty()) return std::unexpected(std::string("There is no file to show."));
      for (const auto& path : paths) {
        // Stops at the first failure with its error; items before it have already been shown.
        if (auto shown = opener->reveal_path(path); !shown) return std::unexpected(shown.error());
      }
      return json::Value(nullptr);
    }
    return std::unexpected(std::string("unknown opener command"));
  }

  // Without a "label" the command acts on the calling window. The window must exist for every
  // command here, even primary_monitor, which does not use the label afterwards.
  Answer window(std::string_view command, const json::Value& args, const std::string& caller,
                const std::string& key) {
    auto& windows = deps_.services.windows;
    if (!windows) return std::unexpected(fmt::format("{} is not available in this build", key));
    std::string label = text_member(args, "label").value_or(caller);
    if (!windows->exists(label)) return std::unexpected(fmt::format("no window labelled {}", label));
    auto none = [](const auto&) { return json::Value(nullptr); };
    if (command == "show") return from_window(windows->show(label), none);
    if (command == "hide") return from_window(windows->hide(label), none);
    if (command == "set_focus") return from_window(windows->focus(label), none);
    if (command == "start_dragging") return from_window(windows->start_dragging(label), none);
    if (command == "internal_toggle_maximize") return from_window(windows->toggle_maximize(label), none);
    if (command == "set_size") {
      // {value: {Logical: {width, height}}} or {value: {Physical: ...}} or
      // the size itself.
      const json::Value* value = member(args, "value");
      // Peels the nesting one level at a time: without "value" the arguments are the size, and
      // without "Physical" or "Logical" the size holds the numbers itself, which then count as
      // logical.
      const json::Value& size = value ? *value : args;
      bool physical = member(size, "Physical") != nullptr;
      const json::Value* inner = member(size, physical ? "Physical" : "Logical");
      const json::Value& dims = inner ? *inner : size;
      auto width = number_member(dims, "width");
      auto height = number_member(dims, "height");
      if (!width || !height || *width <= 0 || *height <= 0) {
        return std::unexpected(std::string("The window size needs a positive width and height."));
      }
      // set_size is given logical units, so a physical size is divided by the window's scale: 720
      // by 240 at scale 2 becomes 360 by 120. Logical numbers pass unchanged.
      if (physical) {
        double scale = platform::window_scale_factor(*windows, label);
        *width /= scale;
        *height /= scale;
      }
      return from_window(windows->set_size(label, *width, *height), none);
    }
    if (command == "scale_factor") {
      return from_window(windows->scale_factor(label), [](double s) { return json::Value(s); });
    }
    if (command == "inner_position" || command == "outer_position") {
      return from_window(windows->position(label), position_json);
    }
    if (command == "inner_size" || command == "outer_size") return from_window(windows->size(label), size_json);
    if (command == "is_visible") return from_window(windows->is_visible(label), [](bool b) { return json::Value(b); });
    if (command == "is_maximized") {
      return from_window(windows->is_maximized(label), [](bool b) { return json::Value(b); });
    }
    if (command == "current_monitor") return from_window(windows->current_monitor(label), monitor_json);
    if (command == "primary_monitor") return from_window(windows->primary_monitor(), monitor_json);
    return std::unexpected(fmt::format("{} is not available in this build", key));
  }

  Answer app(std::string_view command, const std::string& key) {
    if (command == "version") return json::Value(deps_.identity.version);
    if (command == "name") return json::Value(deps_.identity.product_name);
    if (command == "identifier") return json::Value(deps_.identity.identifier);
    return std::unexpected(fmt::format("{} is not available in this build", key));
  }

  ShellCommandDeps deps_;
  bool local_;
};

}  // namespace

// The callable holds the Handler through a shared_ptr, so copies of it use the same dependencies
// and the Handler lives until the last copy is gone.
ipc::ShellCommandHandler make_shell_command_handler(ShellCommandDeps deps, bool local) {
  auto handler = std::make_shared<Handler>(std::move(deps), local);
  return [handler](ipc::Invocation invocation) { handler->handle(std::move(invocation)); };
}

}  // namespace vantu::shell

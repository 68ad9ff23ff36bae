// The system-wide keyboard shortcut that starts and stops a capture.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vantu::platform {

enum class KeyState { Pressed, Released };

class GlobalShortcut {
 public:
  virtual ~GlobalShortcut() = default;
  // The one handler of every registered shortcut, called on the main thread
  // with the accelerator and whether it was pressed or released.
  virtual void set_handler(std::function<void(const std::string& accelerator, KeyState)> handler) = 0;
  // `accelerator` in the shell's notation ("Ctrl+Alt+Space"). Fails with a
  // text when it does not parse or another program holds it.
  virtual std::expected<void, std::string> register_hotkey(std::string_view accelerator) = 0;
  virtual std::expected<void, std::string> unregister_hotkey(std::string_view accelerator) = 0;
};

}  // namespace vantu::platform

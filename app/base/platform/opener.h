// Hands a URL or a path to the desktop's default handler (a folder opens in
// the file manager).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantu::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // The error's text is what callers embed in their own message.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
  virtual std::expected<void, std::string> open_path(std::string_view path) = 0;
  // Shows the item in the file manager; where the desktop cannot select it,
  // opens the folder that holds it.
  virtual std::expected<void, std::string> reveal_path(std::string_view path) {
    return open_path(std::filesystem::path(path).parent_path().string());
  }
  // Opens the desktop's sound settings, where the microphone is chosen.
  virtual std::expected<void, std::string> open_sound_settings() = 0;
};

}  // namespace vantu::platform

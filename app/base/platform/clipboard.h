// Reading the system clipboard, as text and as a picture. Reads block while
// the owner of the clipboard answers; callers hold no lock meanwhile.
#pragma once

#include <optional>
#include <string>

#include "app/base/platform/rgba_image.h"

namespace vantu::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text as UTF-8; none when it holds no text or cannot be
  // read.
  virtual std::optional<std::string> read_text() = 0;
  // The clipboard's picture; none when it holds none or cannot be read.
  virtual std::optional<RgbaImage> read_image() = 0;
};

}  // namespace vantu::platform

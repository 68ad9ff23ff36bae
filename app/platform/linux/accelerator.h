// The shell's shortcut notation ("Ctrl+Alt+Space") in GTK's accelerator
// form ("<Control><Alt>space"), which the global-shortcut grabber reads.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::platform::linux_desktop {

// Modifiers first, then exactly one key, joined by "+", matched in any
// case. Fails with a sentence naming the text when it is empty, has no key,
// an empty part ("Ctrl+"), or a part no key is named by.
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace vantu::platform::linux_desktop

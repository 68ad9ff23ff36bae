// The shell's shortcut notation ("Ctrl+Alt+Space") in GTK's accelerator
// form ("<Control><Alt>space"), which the global-shortcut grabber reads.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::platform::linux_desktop {

// Modifiers first, then exactly one key, joined by "+", matched in any
// case. Fails with "the shortcut could not be read: " and why (it is empty,
// has an empty part, names no key, or a part names no modifier or key).
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace vantu::platform::linux_desktop

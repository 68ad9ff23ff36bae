#include "app/platform/linux/accelerator.h"

#include <gtest/gtest.h>

namespace vantu::platform::linux_desktop {

TEST(GtkAccelerator, ConvertsTheShellNotation) {
  struct Case {
    const char* shell;
    const char* gtk;  // nullptr: refused
  };
  for (const auto& c : std::vector<Case>{{"Ctrl+Alt+Space", "<Control><Alt>space"},
                                         {"Ctrl+Shift+K", "<Control><Shift>k"},
                                         {"CommandOrControl+F12", "<Control>F12"},
                                         {"alt+shift+enter", "<Alt><Shift>Return"},
                                         {"Super+1", "<Super>1"}}) {
    auto got = gtk_accelerator(c.shell);
    EXPECT_EQ(got.value_or("error: " + (got ? "" : got.error())), c.gtk) << c.shell;
  }
}

// The reason names what could not be read: it stands in the start-up
// warning beside the guess that another program holds the shortcut.
TEST(GtkAccelerator, RefusalsSayWhatCouldNotBeRead) {
  for (const auto& [shell, why] : std::vector<std::pair<const char*, const char*>>{
           {"", "it is empty"},
           {"Ctrl+", "it names no key"},
           {"Ctrl++K", "it has an empty part"},
           {"Ctrl+Banana", "\"Banana\" is not a key"},
           {"Ctrl+Alt", "\"Alt\" is not a key"},
           {"Ctrl+F25", "\"F25\" is not a key"},
           {"Hyper+K", "\"Hyper\" is not a modifier key"}}) {
    auto got = gtk_accelerator(shell);
    ASSERT_FALSE(got.has_value()) << shell << " -> " << *got;
    EXPECT_EQ(got.error(), std::string("the shortcut could not be read: ") + why) << shell;
  }
}

}  // namespace vantu::platform::linux_desktop

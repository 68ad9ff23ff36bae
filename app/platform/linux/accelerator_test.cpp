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
                                         {"Super+1", "<Super>1"},
                                         {"", nullptr},
                                         {"Ctrl+", nullptr},
                                         {"Ctrl+Alt", nullptr},
                                         {"Ctrl++K", nullptr},
                                         {"Hyper+K", nullptr},
                                         {"Ctrl+F25", nullptr}}) {
    auto got = gtk_accelerator(c.shell);
    if (c.gtk == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.shell << " -> " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("error: " + (got ? "" : got.error())), c.gtk) << c.shell;
    }
  }
}

}  // namespace vantu::platform::linux_desktop

// Why start-up ended the program: the error for the log and standard error,
// and the one sentence a message dialog tells the user first.
#pragma once

#include <string>

#include "app/base/platform/dialogs.h"

namespace vantu::shell {

struct SetupFailure {
  std::string text;
  // Empty: the loop ends without a word to the user.
  std::string notice;
};

// The error dialog a shell shows for `failure`'s notice.
inline platform::MessageDialog setup_failure_dialog(const SetupFailure& failure) {
  return platform::MessageDialog{.title = "Vantu",
                                 .message = failure.notice,
                                 .kind = platform::MessageKind::Error,
                                 .buttons = platform::MessageButtons::Ok};
}

}  // namespace vantu::shell

// The desktop services the program reaches, one interface each. The real
// program fills this from the Linux implementations; tests and the dev host
// from platform::fake::Desktop.
#pragma once

#include <memory>

#include "app/base/platform/audio_input.h"
#include "app/base/platform/clipboard.h"
#include "app/base/platform/credential_store.h"
#include "app/base/platform/dialogs.h"
#include "app/base/platform/main_thread.h"
#include "app/base/platform/notifications.h"
#include "app/base/platform/opener.h"
#include "app/base/platform/package_installer.h"
#include "app/base/platform/screen_capture.h"
#include "app/base/platform/shortcut.h"
#include "app/base/platform/single_instance.h"
#include "app/base/platform/tray.h"
#include "app/base/platform/windows.h"

namespace vantu::platform {

struct Services {
  std::shared_ptr<Windows> windows;
  std::shared_ptr<Tray> tray;
  std::shared_ptr<GlobalShortcut> shortcut;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<SingleInstance> single_instance;
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<MainThread> main_thread;
  std::shared_ptr<AudioInput> audio_input;
  std::shared_ptr<ScreenCapture> screen_capture;
  std::shared_ptr<Clipboard> clipboard;
  // None where this program cannot hand a package to the system.
  std::shared_ptr<PackageInstaller> package_installer;
};

}  // namespace vantu::platform

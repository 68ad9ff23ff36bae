// The desktop services the program reaches, one interface each. The real
// program fills this from the Linux implementations; tests and the dev host
// from platform::fake::Desktop.
#pragma once

#include <memory>

#include "app/platform/audio_input.h"
#include "app/platform/clipboard.h"
#include "app/platform/credential_store.h"
#include "app/platform/dialogs.h"
#include "app/platform/main_thread.h"
#include "app/platform/notifications.h"
#include "app/platform/opener.h"
#include "app/platform/package_installer.h"
#include "app/platform/screen_capture.h"
#include "app/platform/shortcut.h"
#include "app/platform/single_instance.h"
#include "app/platform/tray.h"
#include "app/platform/windows.h"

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

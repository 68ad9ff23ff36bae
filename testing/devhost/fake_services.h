// `vantu_devhost --fake-services`: the outside services an account needs,
// on 127.0.0.1 inside the host. The identity service and Google's sign-in
// endpoints answer for the account "u1", the HTTP fake of the sync service
// knows the token they issue, and the fake browser follows every URL the
// program opens, so a page's sign-in runs the program's real code end to end.
#pragma once

#include <memory>

#include "app/platform/fake/desktop.h"

namespace vantu::devhost {

class FakeServices {
 public:
  // Starts the services and points the program's configuration variables
  // at them; call before the program starts.
  FakeServices();
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  // Hands every URL `desktop` opens to the fake browser, until `detach`.
  void attach(platform::fake::Desktop& desktop);
  void detach(platform::fake::Desktop& desktop);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::devhost

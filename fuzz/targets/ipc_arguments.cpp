// One call's arguments as a page sends them, read by every route that needs
// no application handle: each answers a value or a sentence, and never
// crashes however the object is shaped.
#include "app/ipc/dispatch.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ipc::Payload payload{std::string(fuzz::as_text(data, size))};
  for (const ipc::Route& route : ipc::program_routes().routes()) {
    if (route.needs_app) continue;
    auto outcome = route.run(ipc::CallContext{route.name, "dashboard", nullptr}, payload);
    if (!outcome) fuzz::require(!outcome.error().empty());
  }
  return 0;
}

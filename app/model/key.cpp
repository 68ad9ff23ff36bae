#include "app/model/key.h"

namespace vantu::net {

std::string_view key_source_name(KeySource source) {
  switch (source) {
    case KeySource::Env:
      return "Env";
    case KeySource::Keychain:
      return "Keychain";
    case KeySource::Missing:
      break;
  }
  return "Missing";
}

ApiKey openrouter_api_key() { return {}; }

}  // namespace vantu::net

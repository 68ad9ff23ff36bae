/*
 * Turns a CredentialError into one sentence of text, worded by its kind and filled only from the
 * fields that kind uses.
 */
#include "app/base/platform/credential_store.h"

#include <fmt/format.h>

namespace vantu::platform {

std::string credential_error_text(const CredentialError& error) {
  switch (error.kind) {
    case CredentialFailure::PlatformFailure: return "Platform secure storage failure: " + error.detail;
    case CredentialFailure::NoStorageAccess:
    case CredentialFailure::Locked: return "Couldn't access platform secure storage: " + error.detail;
    case CredentialFailure::NoEntry: return "No matching entry found in secure storage";
    case CredentialFailure::BadEncoding: return "Data is not UTF-8 encoded";
    case CredentialFailure::TooLong:
      // With attribute "user" and number 255 this gives "Attribute 'user' is longer than platform
      // limit of 255 chars".
      return fmt::format("Attribute '{}' is longer than platform limit of {} chars", error.attribute, error.number);
    case CredentialFailure::Invalid: return fmt::format("Attribute {} is invalid: {}", error.attribute, error.detail);
    case CredentialFailure::Ambiguous:
      return fmt::format("Entry is matched by {} credentials: {}", error.number, error.detail);
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // about an unhandled kind.
  return "Platform secure storage failure: " + error.detail;
}

}  // namespace vantu::platform

#include "app/shell/stored_secrets.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/test_app.h"

namespace vantu::lib {
namespace {

using test_support::TestApp;

// The user saves another key, or clears it, while the loader has read the
// old one but not yet taken it into use: the user's change wins.
TEST(StoredSecrets, TheLoaderTakesNoKeyThatASaveOrClearAfterItsReadReplaced) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::optional<std::string> in_use_after;
  };
  const Case cases[] = {
      {"clear", [] { ASSERT_TRUE(net::keychain_delete(net::openrouter_key_entry()).has_value()); }, std::nullopt},
      {"save", [] { ASSERT_TRUE(net::keychain_set(net::openrouter_key_entry(), "sk-or-new").has_value()); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    t.desktop.credentials->put(net::kKeychainService, "openrouter-api-key", "sk-or-old");
    std::promise<void> reading;
    auto read_started = reading.get_future();
    t.desktop.credentials->on_read([&reading, once = true]() mutable {
      if (std::exchange(once, false)) reading.set_value();
    });
    std::future<bool> pass;
    {
      // The key in use stays locked, as while the user's change is under
      // way, so the loader's read ends before it can take the key.
      auto in_use = t.state().api_key.lock();
      pass = std::async(std::launch::async, [&] { return load_stored_secrets(t.state(), false); });
      read_started.wait();
      // Returns once the loader's read has ended: it holds the entry's lock.
      (void)net::keychain_locked(net::openrouter_key_entry());
      c.change();
      *in_use = c.in_use_after;
    }
    pass.wait();
    EXPECT_EQ(t.state().api_key.copy(), c.in_use_after);
  }
}

}  // namespace
}  // namespace vantu::lib

/*
 * Uses up the dialog's grant for the path, stamps the current account and checks the destination,
 * all before the blocking pool builds a client and downloads the document. The stamp is compared
 * again once the locks are held, so an account switch during the download ends in an error and not
 * in a file holding another account's data.
 */
#include "app/integrations/account_export.h"

#include <filesystem>

#include "app/accounts/coordinator.h"
#include "app/accounts/entry.h"
#include "app/integrations/exports.h"
#include "app/base/chosen_paths.h"
#include "app/base/handle.h"

namespace vantu::sharing {

namespace {

// The download's own outcome, kept apart from the pool's failure to run it.
struct Downloaded {
  std::expected<std::string, std::string> document;
};

}  // namespace

std::expected<std::uint64_t, std::string> export_account_to(const lib::AppHandle& app, AuthCoordinator& auth,
                                                            std::string_view window, std::string_view path) {
  const std::filesystem::path chosen{std::string(path)};
  if (!shell::take_chosen_paths(window, std::span(&chosen, 1))) return std::unexpected(std::string(kChooseExportFile));
  // Taken before the download starts, because check_same_account can only notice a change that
  // happens after the stamp.
  AccountStamp stamp = auth_coordinator::take_stamp(auth);
  auto destination = lib::check_export_destination(path, "json");
  if (!destination) return std::unexpected(std::move(destination.error()));

  auto downloaded = app.runtime().blocking.run([&app, &auth]() -> Downloaded {
    auto client = firebase_auth::service_client_blocking(app, auth);
    if (!client) return Downloaded{std::unexpected(std::move(client.error()))};
    return Downloaded{lib::download_account_export(auth, *client)};
  });
  // Two layers can fail: the pool's own error gets the "export: " prefix, while the download's
  // error on the next line passes through unchanged.
  if (!downloaded) return std::unexpected("export: " + downloaded.error());
  if (!downloaded->document) return std::unexpected(std::move(downloaded->document.error()));
  const std::string& document = *downloaded->document;

  // Locked only after the download, so the network wait holds neither lock.
  auto store = app.state().store.lock();
  AccountLock account(auth);
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  if (!stamp.owner_uid) return std::unexpected(std::string("Sign in to export account data."));
  if (auto written = lib::write_account_export(*destination, document, *stamp.owner_uid); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return document.size();
}

}  // namespace vantu::sharing

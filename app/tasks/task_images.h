// The work of the task-image commands that touches files, pixels or the sync
// service: storing picked files (all of a call or none), the dashboard's
// data URL of a stored image, and downloading an image another member of a
// shared project added. The store lock is held only for store calls, never
// during file reading, image work or the request; that work runs on the
// runtime's blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/attachments/images.h"
#include "core/store/attachments.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::tasks {

// Reads, checks and stores the files under the task in one transaction
// (none is kept when one fails), then answers the task's images, oldest
// first. `gate` says whether the page picked these paths in our dialog.
std::expected<std::vector<store::Attachment>, std::string> add_task_images(const lib::AppHandle& app,
                                                                           std::string_view task_id,
                                                                           std::vector<std::string> paths,
                                                                           const attachments::PathGate& gate);

// The stored image as a data URL, re-encoded as a JPEG of at most `max`
// pixels a side when given.
std::expected<std::string, std::string> get_task_image(const lib::AppHandle& app, std::string_view attachment_id,
                                                       std::optional<std::uint32_t> max);

// Where the sync service is and the signed-in account's id token.
struct ServiceEndpoint {
  std::string base_url;
  std::string id_token;
};
// Resolves the endpoint for the `sync_url` setting, blocking; fails with
// the sentence for the user.
using EndpointSource = std::function<std::expected<ServiceEndpoint, std::string>(std::optional<std::string> sync_url)>;

// How long one download may take, whole.
inline constexpr std::chrono::seconds kDownloadTimeout{120};

// Downloads the bytes of an image whose row arrived without them, checks
// them as an image and stores them only into a row that still has none.
// A body over the image limit is refused after at most the limit is read.
std::expected<void, std::string> fetch_task_image(const lib::AppHandle& app, std::string_view attachment_id,
                                                  const EndpointSource& endpoint);

}  // namespace vantu::tasks

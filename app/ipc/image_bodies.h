// The bodies of the task-image and upload commands. The file, pixel and
// download work is app/tasks/images; these hand it the page's window (only
// paths our dialog answered to that window are read) and the sync service
// endpoint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/route.h"
#include "app/tasks/task_images.h"

namespace vantu::ipc {

// The task's images after storing the picked files, oldest first.
Outcome add_task_images(const CallContext& ctx, std::string task_id, std::vector<std::string> paths);
Outcome list_task_images(const CallContext& ctx, std::string task_id);
// A data URL of the stored image, as a JPEG of at most `max` a side when given.
Outcome get_task_image(const CallContext& ctx, std::string id, std::optional<std::uint32_t> max);
// Downloads the bytes of a shared image from the sync service.
Outcome fetch_task_image(const CallContext& ctx, std::string id);
Outcome delete_task_image(const CallContext& ctx, std::string id);
Outcome list_orphaned_images(const CallContext& ctx);
// Files an orphan on the task.
Outcome adopt_orphaned_image(const CallContext& ctx, std::string id, std::string task_id);
// Uploads that failed at least once or are held, oldest queued first.
Outcome list_stuck_uploads(const CallContext& ctx);
Outcome retry_upload(const CallContext& ctx, std::string attachment_id);
// Stops trying to send it; the image stays on this device.
Outcome abandon_upload(const CallContext& ctx, std::string attachment_id);

// The sync service endpoint the download uses, resolved as the sharing
// requests resolve theirs, with the same sentences.
std::expected<tasks::ServiceEndpoint, std::string> download_endpoint(std::optional<std::string> sync_url);

}  // namespace vantu::ipc

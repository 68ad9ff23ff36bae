/*
 * Moves task images between disk, the store and the sync service. Adding reads files into
 * attachment rows, getting turns a stored row into a data URL, and fetching downloads the bytes
 * for a row that is already here. File reading, image checks and encoding go to the blocking
 * runner outside the store calls, so the store is not held during slow work.
 */
#include "app/tasks/task_images.h"

#include "app/net/forms.h"
#include "app/net/http_client.h"
#include "app/base/handle.h"
#include "app/accounts/service_client.h"
#include "shared/base/unicode.h"

namespace vantu::tasks {

namespace {

// Neither this nor the opposite helper copies anything: the result is valid only while the
// original bytes live.
std::string_view bytes_view(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> byte_span(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

std::expected<std::vector<store::Attachment>, std::string> add_task_images(const lib::AppHandle& app,
                                                                           std::string_view task_id,
                                                                           std::vector<std::string> paths,
                                                                           const attachments::PathGate& gate) {
  // All files are loaded before the store is touched, so one that is refused ends the call with
  // nothing written.
  auto files = app.runtime().blocking.run([&] { return attachments::load_image_files(paths, gate); });
  if (!files) return std::unexpected(files.error());
  return app.state().store.with([&](store::Store& s) -> std::expected<std::vector<store::Attachment>, std::string> {
    auto transaction = store::begin_immediate(s);
    if (!transaction) return store::as_failure(transaction.error());
    // The commit is reached only when each file was added; the first failure returns from inside
    // the transaction.
    for (const auto& file : *files) {
      auto added = store::add_attachment(s, task_id, file.filename, file.mime, file.bytes);
      if (!added) return std::unexpected(added.error());
    }
    if (auto committed = transaction->commit(); !committed) return store::as_failure(committed.error());
    return store::list_task_attachments(s, task_id);
  });
}

std::expected<std::string, std::string> get_task_image(const lib::AppHandle& app, std::string_view attachment_id,
                                                       std::optional<std::uint32_t> max) {
  auto stored = app.state().store.with([&](store::Store& s) { return store::get_attachment_bytes(s, attachment_id); });
  if (!stored) return std::unexpected(stored.error());
  return app.runtime().blocking.run(
      [&] { return attachments::image_data_url(stored->mime, bytes_view(stored->bytes), max); });
}

// The project is looked up first because the download address needs it. The store is free again
// during the download and is taken once more only for bytes that passed the image check.
std::expected<void, std::string> fetch_task_image(const lib::AppHandle& app, std::string_view attachment_id,
                                                  const EndpointSource& endpoint) {
  // The join needs both the attachment and its task; if either is absent there is no row, and the
  // message below is the answer.
  auto project_id = app.state().store.with([&](store::Store& s) {
    return store::read_error_message(
        store::query_row(s, "SELECT t.project_id FROM attachments a JOIN tasks t ON t.id = a.task_id WHERE a.id = ?1",
                         store::read_text, attachment_id),
        "that file is not attached to a task on this device");
  });
  if (!project_id) return std::unexpected(project_id.error());
  auto sync_url = app.state().settings.with([](const settings::Settings& s) { return s.sync_url; });
  auto service = endpoint(std::move(sync_url));
  if (!service) return std::unexpected(service.error());

  net::HttpRequest request;
  request.url = net::attachment_url(service->base_url, *project_id, attachment_id);
  request.headers = {{"Authorization", "Bearer " + service->id_token},
                     {std::string(sync_loop::kSyncVersionHeader), std::string(sync_loop::kSyncVersion)}};
  request.timeout = kDownloadTimeout;
  // The image limit bounds the download as it bounds a file read from disk.
  request.max_body_bytes = attachments::kMaxImageBytes;
  // Lets a body that is too large or cut short come back as an answer with a flag, so the status
  // can be judged first.
  request.answer_broken_bodies = true;
  request.binary_body = true;
  std::shared_ptr<net::HttpClient> http = app.state().http;
  if (!http) http = std::make_shared<net::HttpClient>();
  auto answer = http->send(request);
  if (!answer) return std::unexpected("could not reach the sync service: " + answer.error());
  // Comes before the body checks: a refusal with a damaged body is still reported as the refusal.
  // Its text was received as raw bytes, hence the lossy conversion.
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(
        net::describe_service_refusal(std::uint16_t(answer->status), unicode::lossy_utf8(answer->body)));
  }
  if (answer->body_too_large) return std::unexpected(std::string("that file: larger than 15MB"));
  if (answer->body_fault) return std::unexpected("the download was cut short: " + *answer->body_fault);

  std::string bytes = std::move(answer->body);
  // The lambda borrows the local bytes, which works because run returns the result and so has
  // finished with them.
  auto checked = app.runtime().blocking.run([&] { return attachments::check_image("that file", bytes); });
  if (!checked) return std::unexpected(checked.error());
  auto filled = app.state().store.with(
      [&](store::Store& s) { return store::fill_attachment_bytes(s, attachment_id, byte_span(bytes)); });
  // A failed write returns here, so listeners are told of a change only after the bytes are
  // stored.
  if (!filled) return std::unexpected(filled.error());
  (void)app.emit("store-changed", json::Value::object());
  return {};
}

}  // namespace vantu::tasks

#include "core/store/comments.h"

#include "core/base/ids.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

constexpr std::string_view kCommentColumns = "id, task_id, body, author_id, author_email, origin, created_at";

Comment read_comment(const Row& r) {
  return Comment{r.text(0), r.text(1), r.text(2), r.opt_text(3), r.opt_text(4), r.opt_text(5), r.text(6)};
}

json::Value opt(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace

json::Value to_json(const Comment& comment) {
  json::Value v = json::Value::object();
  v["id"] = comment.id;
  v["task_id"] = comment.task_id;
  v["body"] = comment.body;
  v["author_id"] = opt(comment.author_id);
  v["author_email"] = opt(comment.author_email);
  v["origin"] = opt(comment.origin);
  v["created_at"] = comment.created_at;
  return v;
}

std::expected<Comment, std::string> add_comment(Store& store, std::string_view task_id, std::string_view body,
                                                TaskOrigin origin) {
  std::string_view trimmed = unicode::trim(body);
  if (trimmed.empty()) return std::unexpected("A comment cannot be empty");

  auto count = query_row(store, "SELECT COUNT(*) FROM tasks WHERE id = ?1", read_int64, task_id);
  if (!count) return std::unexpected(sqlite_error_message(count.error()));
  if (*count == 0) return std::unexpected("Task not found");

  std::string id = ids::new_ulid();
  auto inserted = execute(store, "INSERT INTO comments (id, task_id, body, origin) VALUES (?1, ?2, ?3, ?4)", id,
                          task_id, trimmed, task_origin_word(origin));
  if (!inserted) return std::unexpected(sqlite_error_message(inserted.error()));

  static const std::string select = "SELECT " + std::string(kCommentColumns) + " FROM comments WHERE id = ?1";
  auto row = query_row(store, select, read_comment, id);
  if (!row) return std::unexpected(sqlite_error_message(row.error()));
  return std::move(*row);
}

std::expected<std::vector<Comment>, std::string> list_comments(Store& store, std::string_view task_id) {
  static const std::string select =
      "SELECT " + std::string(kCommentColumns) + " FROM comments WHERE task_id = ?1 ORDER BY created_at, id";
  auto rows = query_rows(store, select, read_comment, task_id);
  if (!rows) return std::unexpected(sqlite_error_message(rows.error()));
  return std::move(*rows);
}

std::expected<int, std::string> delete_comment(Store& store, std::string_view comment_id) {
  auto deleted = execute(store, "DELETE FROM comments WHERE id = ?1", comment_id);
  if (!deleted) return std::unexpected(sqlite_error_message(deleted.error()));
  return *deleted;
}

}  // namespace vantu::store

/*
 * Keeps the plan conversation of a local day in the database and answers it as JSON. Listing runs
 * in two steps under one store lock: history captures dated today become pairs of messages, then
 * the whole day is read back. A capture is taken in once because its id is marked in plan_adopted
 * after its two messages are written. The functions in vantu::plan work on a store they are given;
 * those in vantu::lib find the day from the timezone setting, take the lock and call them.
 */
#include "app/tasks/plan_chat.h"

#include <algorithm>
#include <tuple>

#include "app/accounts/coordinator.h"
#include "app/capture/checks/plan_text.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/base/ids.h"
#include "core/store/time.h"
#include "shared/prompt_text.h"

namespace vantu::plan {
namespace {

// Reads by position, so the SELECT in day_messages must keep the order id, day, role, body,
// created_at.
StoredMessage read_message(const store::Row& r) {
  return StoredMessage{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)};
}

// A history row to look at: (id, body), or none when a column cannot be read.
std::optional<std::pair<std::string, std::string>> read_history_row(const store::Row& r) {
  // A throwing column read costs only this row; adopt_todays_captures skips the empty result and
  // goes on with the others.
  try {
    auto id = r.opt_text(0);
    auto body = r.opt_text(1);
    if (!id || !body) return std::nullopt;
    return std::pair{std::move(*id), std::move(*body)};
  } catch (...) {
    return std::nullopt;
  }
}

// One capture that passed the checks in adopt_todays_captures, held until all are found so they
// can be sorted before the first insert.
struct Adoptable {
  std::string created_at;
  std::string capture_id;
  std::string user;
  std::string assistant;
  // Ties references to the members, so a key must not outlive its entry. The id and texts after
  // created_at only make the order the same on every run when times are equal.
  auto key() const { return std::tie(created_at, capture_id, user, assistant); }
};

}  // namespace

store::DbResult<std::string> append_message(store::Store& store, std::string_view day, std::string_view role,
                                            std::string_view body) {
  std::string id = ids::new_ulid();
  // created_at is not among the columns, so the table's default fills it in.
  auto written = store::execute(store, "INSERT INTO plan_messages (id, day, role, body) VALUES (?1, ?2, ?3, ?4)", id,
                                day, role, prompt_text::replace_invisible_multiline(body));
  if (!written) return std::unexpected(written.error());
  return id;
}

store::DbResult<std::vector<StoredMessage>> day_messages(store::Store& store, std::string_view day) {
  // created_at has whole seconds, so rowid decides between messages of the same second; the ids
  // would not, since they need not sort in storing order.
  return store::query_rows(store,
                           "SELECT id, day, role, body, created_at FROM plan_messages WHERE day = ?1 "
                           "ORDER BY created_at, rowid",
                           read_message, day);
}

store::DbResult<int> delete_day_messages(store::Store& store, std::string_view day) {
  return store::execute(store, "DELETE FROM plan_messages WHERE day = ?1", day);
}

store::DbResult<void> insert_message_if_absent(store::Store& store, std::string_view id, std::string_view day,
                                               std::string_view role, std::string_view body, std::string_view time) {
  // datetime() turns a time such as 2026-03-02T08:59:00Z into 2026-03-02 08:59:00 and gives NULL
  // for one it cannot read, which COALESCE replaces with now. The common form matters because
  // day_messages compares created_at as text.
  auto written = store::execute(store,
                                "INSERT OR IGNORE INTO plan_messages (id, day, role, body, created_at) "
                                "VALUES (?1, ?2, ?3, ?4, COALESCE(datetime(?5), datetime('now')))",
                                id, day, role, body, time);
  if (!written) return std::unexpected(written.error());
  return {};
}

store::DbResult<std::uint64_t> adopt_todays_captures(store::Store& store, std::string_view owner,
                                                     std::string_view today, std::optional<std::string_view> zone) {
  // Only owner and earlier adoption are filtered here; the creation time sits inside the JSON
  // body, so the day is checked row by row below.
  auto rows = store::query_rows(store,
                                "SELECT h.id, h.body FROM capture_history h WHERE h.owner_id = ?1 AND NOT EXISTS "
                                "(SELECT 1 FROM plan_adopted a WHERE a.capture_id = h.id)",
                                read_history_row, owner);
  if (!rows) return std::unexpected(rows.error());
  std::vector<Adoptable> kept;
  // A row passed over in this loop gets no mark, so a later call looks at it again, perhaps for
  // another day or zone.
  for (auto& row : *rows) {
    if (!row) continue;
    auto body = json::parse(row->second);
    if (!body || !body->is_object()) continue;
    auto created = body->find("created_at");
    if (created == body->end() || !created->is_string()) continue;
    const std::string& created_at = created->get_ref<const std::string&>();
    // The date is compared in the given zone: 2026-03-01T16:00:00Z is still March 1 in Berlin but
    // already 01:00 on March 2 in Tokyo.
    if (store::local_date_of(created_at, zone) != today) continue;
    auto exchange = capture_exchange(*body);
    if (!exchange) continue;
    kept.push_back(Adoptable{created_at, row->first, std::move(exchange->first), std::move(exchange->second)});
  }
  // The query promises no order, and the order of inserting becomes the rowid order that separates
  // captures of one second.
  std::sort(kept.begin(), kept.end(), [](const Adoptable& a, const Adoptable& b) { return a.key() < b.key(); });
  for (const auto& entry : kept) {
    // Ids built from the capture id make a repeated attempt harmless: a message already stored
    // under capture:ID:u or capture:ID:a is ignored.
    const std::string prefix = "capture:" + entry.capture_id;
    // Both messages carry the same created_at, so the user's must be inserted first to read above
    // the answer.
    if (auto u = insert_message_if_absent(store, prefix + ":u", today, "user",
                                          prompt_text::replace_invisible_multiline(entry.user), entry.created_at);
        !u) {
      return std::unexpected(u.error());
    }
    if (auto a = insert_message_if_absent(store, prefix + ":a", today, "assistant", entry.assistant, entry.created_at);
        !a) {
      return std::unexpected(a.error());
    }
    // The mark comes last. If an insert before it fails, the capture stays unmarked and the next
    // call completes it; marked first, it would be lost to the conversation.
    if (auto marked = store::execute(store, "INSERT OR IGNORE INTO plan_adopted (capture_id, day) VALUES (?1, ?2)",
                                     entry.capture_id, today);
        !marked) {
      return std::unexpected(marked.error());
    }
  }
  // Counts captures, not messages: one capture adds two rows.
  return static_cast<std::uint64_t>(kept.size());
}

json::Value to_json(const StoredMessage& message) {
  json::Value out = json::Value::object();
  out["role"] = message.role;
  out["body"] = message.body;
  out["created_at"] = message.created_at;
  return out;
}

}  // namespace vantu::plan

namespace vantu::lib {
namespace {

auto chat_log() { return logging::logger(logging::kLibTarget); }

std::optional<std::string> zone_setting(const AppHandle& app) {
  return app.state().settings.with([](const settings::Settings& s) { return s.timezone; });
}

// The view borrows the string inside the optional, so the caller has to keep that optional alive
// while the view is used.
std::optional<std::string_view> zone_view(const std::optional<std::string>& zone) {
  if (!zone) return std::nullopt;
  return std::string_view(*zone);
}

}  // namespace

// The temporary setting lives until the end of the full expression, long enough for the view
// passed on.
std::string plan_today(const AppHandle& app) { return store::today_in_zone(zone_view(zone_setting(app))); }

std::expected<json::Value, std::string> plan_messages(const AppHandle& app) {
  // One copy of the zone serves both the date and the adoption, so a setting changed meanwhile
  // cannot make them disagree.
  const auto zone = zone_setting(app);
  const std::string today = store::today_in_zone(zone_view(zone));
  auto db = app.state().store.lock();
  // Signed out, there is no owner to take captures for, and the stored messages are still listed.
  if (auto uid = firebase_auth::session_uid(process_auth())) {
    auto adopted = plan::adopt_todays_captures(*db, *uid, today, zone_view(zone));
    if (!adopted) {
      chat_log()->warn("plan: today's captures could not join the conversation: {}",
                       store::sqlite_error_message(adopted.error()));
    } else if (*adopted > 0) {
      chat_log()->info("plan: {} of today's captures joined the conversation", *adopted);
    }
  }
  auto messages = plan::day_messages(*db, today);
  if (!messages) return store::as_failure(messages.error());
  json::Value out = json::Value::array();
  for (const auto& message : *messages) out.push_back(plan::to_json(message));
  return out;
}

std::expected<int, std::string> plan_clear(const AppHandle& app) {
  const std::string today = plan_today(app);
  // The event below goes out after the delete has succeeded, even when it removed no rows.
  auto deleted = app.state().store.with([&](store::Store& db) { return plan::delete_day_messages(db, today); });
  if (!deleted) return store::as_failure(deleted.error());
  (void)app.emit("store-changed", json::Value::object());
  return *deleted;
}

}  // namespace vantu::lib

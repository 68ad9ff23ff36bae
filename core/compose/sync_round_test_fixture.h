// Devices on one fake sync service, each with its own store file and store
// mutex, and the round helpers the sync round tests share.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compose/open.h"
#include "core/compose/sync_round.h"
#include "core/permissions/memberships.h"
#include "core/permissions/permissions.h"
#include "core/sync/outbox.h"
#include "testing/fake_sync_service.h"
#include "testing/temp_dir.h"

namespace vantu::sync {

// One device: its own store file and store mutex, signed in to the service.
struct Device {
  Device(testing::FakeSyncService& service, const std::string& path, std::string name, std::string account)
      : service(&service), name(name), transport(service.connect(std::move(name), account)) {
    auto opened = store::open(path);
    if (!opened) {
      ADD_FAILURE() << "open: " << opened.error().message;
      return;
    }
    store = std::move(*opened);
    if (auto bound = permissions::set_owner_uid(store, account); !bound) ADD_FAILURE() << bound.error().message;
  }

  std::expected<SyncReport, std::string> run() { return run_round(mutex, store, *transport); }

  // Signs the device in as another account (none: signed out), as the
  // program binds the store's permissions to the account at each pass.
  void sign_in(std::optional<std::string> account) {
    if (account) transport = service->connect(name, *account);
    std::optional<std::string_view> uid;
    if (account) uid = *account;
    if (auto bound = permissions::set_owner_uid(store, uid); !bound) ADD_FAILURE() << bound.error().message;
  }

  // A whole pass as the program makes it: the service's project list of the
  // account applied, then a round.
  SyncReport pass() {
    auto applied = store::apply_memberships(store, service->memberships(transport->account()));
    EXPECT_TRUE(applied) << applied.error();
    return round();
  }

  // A round that must not end early.
  SyncReport round() {
    auto report = run();
    EXPECT_TRUE(report) << report.error();
    return report ? *report : SyncReport{};
  }

  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto r = store::execute(store, text, args...);
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }

  std::int64_t count(std::string_view text) {
    auto n = store::query_row(store, text, store::read_int64);
    EXPECT_TRUE(n) << text << ": " << (n ? "" : n.error().message);
    return n ? *n : -1;
  }

  std::optional<std::string> value(std::string_view text) {
    auto v = store::query_row(store, text, [](const store::Row& r) {
      return r.is_null(0) ? std::optional<std::string>() : std::optional(r.text(0));
    });
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().message);
    return v ? *v : std::nullopt;
  }

  void add_project(std::string_view id, std::string_view name) {
    sql("INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, ?1)", id, name);
  }
  void add_task(std::string_view id, std::string_view project_id, std::string_view title) {
    sql("INSERT INTO tasks (id, project_id, title) VALUES (?1, ?2, ?3)", id, project_id, title);
  }
  // A shared project that earlier rounds already claimed, pulled and re-pulled.
  void add_enrolled_project(std::string_view id, std::string_view name, std::int64_t cursor = 0) {
    sql("INSERT INTO projects (id, name, order_key, shared) VALUES (?1, ?2, ?1, 1)", id, name);
    sql("INSERT INTO sync_state (project_id, last_seq) VALUES (?1, ?2)", id, cursor);
    sql("INSERT INTO entity_repulls (project_id, entity) VALUES (?1, 'occurrence')", id);
  }
  std::int64_t outbox(std::string_view project_id) {
    auto n = store::query_row(store, "SELECT COUNT(*) FROM outbox WHERE project_id = ?1", store::read_int64,
                              project_id);
    return n ? *n : -1;
  }

  testing::FakeSyncService* service;
  std::string name;
  store::Store store;
  std::mutex mutex;
  std::unique_ptr<testing::FakeSyncTransport> transport;
};

class SyncRoundTest : public ::testing::Test {
 protected:
  std::vector<testing::RecordedCall> calls(testing::SyncCall kind, std::string_view project_id) {
    std::vector<testing::RecordedCall> out;
    for (auto& call : service.calls(kind))
      if (call.project_id == project_id) out.push_back(std::move(call));
    return out;
  }

  testing::TempDir dir;
  testing::FakeSyncService service;
  Device laptop{service, dir.file("laptop.db"), "laptop", "uid-ann"};
};

// A round whose lines on standard error are not under test.
inline SyncReport quiet_round(Device& device) {
  ::testing::internal::CaptureStderr();
  SyncReport report = device.round();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(report.set_aside, 0u);
  return report;
}

// A whole pass whose lines on standard error are not under test; it must
// not fail.
inline SyncReport quiet_pass(Device& device) {
  ::testing::internal::CaptureStderr();
  SyncReport report = device.pass();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(report.failures.empty()) << device.name << ": " << report.failures.front().second;
  return report;
}

// Nothing left waiting on the device: no queued row, no card, nothing set aside.
inline void expect_settled(Device& device) {
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM outbox"), 0);
  EXPECT_EQ(store::outbox_has_ops(device.store), false);
  EXPECT_TRUE(store::list_unsendable_ops(device.store).value().empty());
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM quarantined_ops"), 0);
}

}  // namespace vantu::sync

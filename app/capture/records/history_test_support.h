// Short ways for the transcript-history tests to fill a store: local
// captures with their meta rows and kept audio, and synced history rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/captures.h"
#include "core/store/store.h"
#include "shared/capture_records.h"

namespace vantu::capture_history::test_support {

struct LocalCapture {
  std::string id{};
  std::string transcript = "buy milk";
  std::string created_at = "2024-05-01 09:30:00";
  std::string actions_json = "[]";
  std::optional<std::vector<std::uint8_t>> audio{};
};

inline void add_capture(store::Store& db, const LocalCapture& c) {
  store::NewCapture row;
  row.id = c.id;
  row.transcript = c.transcript;
  row.actions_json = c.actions_json;
  row.created_at = c.created_at;
  row.audio_wav = c.audio;
  auto added = store::insert_capture(db, row);
  ASSERT_TRUE(added) << added.error().message;
}

// The capture's meta row; `owner` none for a capture nobody owns yet.
inline void add_meta(store::Store& db, std::string_view id, std::optional<std::string_view> owner,
                     std::string_view input_kind = "voice", bool undo_capable = true) {
  auto r = store::execute(db,
                          "INSERT INTO capture_local_meta(capture_id,owner_id,platform,input_kind,undo_capable) "
                          "VALUES(?,?,?,?,?)",
                          id, owner, "linux", input_kind, undo_capable);
  ASSERT_TRUE(r) << r.error().message;
}

inline captures::Body body(std::string transcript, std::string created_at = "2024-05-01T09:30:00Z") {
  captures::Body b;
  b.transcript = std::move(transcript);
  b.created_at = std::move(created_at);
  b.platform = "linux";
  b.input_kind = "voice";
  return b;
}

// A history row as a sync would have left it; `text` overrides the body.
inline void put_history(store::Store& db, std::string_view owner, std::string_view id, const captures::Body& b,
                        bool dirty = false, std::optional<std::string_view> sync_error = std::nullopt,
                        std::optional<std::string> text = std::nullopt) {
  auto r = store::execute(db,
                          "INSERT INTO capture_history(owner_id,id,body,revision,seq,dirty,sync_error) "
                          "VALUES(?,?,?,1,1,?,?)",
                          owner, id, text ? *text : captures::canonical_text(b), dirty, sync_error);
  ASSERT_TRUE(r) << r.error().message;
}

}  // namespace vantu::capture_history::test_support

/*
 * Pins the exact text of the rows the page receives, and checks how `to_outcome` turns typed
 * results into answers. Comparing dumped strings fixes key order and null handling as well as the
 * values.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ipc/row_forms.h"
#include "app/ipc/outcome.h"
#include "core/store/comments.h"
#include "core/store/folders.h"

namespace vantu::ipc {
namespace {

TEST(Forms, CalendarEventAndHistorySyncError) {
  EXPECT_EQ(json::dump(to_json(CalendarEvent{"e1", "Dentist", "09:30"})),
            R"({"id":"e1","title":"Dentist","start":"09:30"})");
  // The raw string needs the delimiter x because the placeholder title ends in a parenthesis
  // followed by a quote, which would close a plain raw literal.
  EXPECT_EQ(json::dump(to_json(CalendarEvent{"e2", std::nullopt, std::nullopt})),
            R"x({"id":"e2","title":"(untitled)","start":null})x");
  EXPECT_EQ(json::dump(to_json(HistorySyncError{"c1", "The service refused (500)."})),
            R"({"id":"c1","message":"The service refused (500)."})");
}

TEST(Forms, TypedResultsBecomeTheirAnswers) {
  // Puts success and failure into one string, so each check below also shows which of the two came
  // back.
  auto dump = [](const Outcome& outcome) { return outcome ? json::dump(*outcome) : "error: " + outcome.error(); };
  EXPECT_EQ(dump(to_outcome(std::expected<void, std::string>())), "null");
  // The largest unsigned 64-bit value: passing through a signed integer or a double would change
  // its digits.
  EXPECT_EQ(dump(to_outcome(std::expected<std::uint64_t, std::string>(18446744073709551615ull))),
            "18446744073709551615");
  EXPECT_EQ(dump(to_outcome(std::expected<std::int64_t, std::string>(-5))), "-5");
  // A success holding no value answers null, just like a void success; it is not an error.
  EXPECT_EQ(dump(to_outcome(std::expected<std::optional<std::string>, std::string>(std::nullopt))), "null");
  EXPECT_EQ(dump(to_outcome(std::expected<std::vector<std::string>, std::string>(std::vector<std::string>{"a"}))),
            R"(["a"])");
  EXPECT_EQ(dump(to_outcome(std::expected<bool, std::string>(std::unexpected("Folder not found")))),
            "error: Folder not found");

  // The expected text comes from the store's own `to_json`, so this checks that the record's form
  // is used without repeating its keys here.
  store::Comment comment{"c1", "t1", "hi", std::nullopt, std::nullopt, "manual", "2025-01-01T00:00:00Z"};
  EXPECT_EQ(dump(to_outcome(std::expected<store::Comment, std::string>(comment))), json::dump(store::to_json(comment)));
  store::Folder folder{"f1", "Work", 0, false, false, true};
  // An empty element keeps its place as null, so two entries in give two entries out.
  std::vector<std::optional<store::Folder>> folders{folder, std::nullopt};
  EXPECT_EQ(dump(to_outcome(std::expected<decltype(folders), std::string>(folders))),
            "[" + json::dump(json::Value(folder)) + ",null]");
  std::vector<CalendarEvent> events{{"e1", std::nullopt, std::nullopt}};
  EXPECT_EQ(dump(to_outcome(std::expected<decltype(events), std::string>(events))),
            R"x([{"id":"e1","title":"(untitled)","start":null}])x");
}

}  // namespace
}  // namespace vantu::ipc

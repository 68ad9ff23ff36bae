/*
 * Runs location_from_details over a table of task details, each paired with the place expected
 * from it. The cases cover the choice of line, the trimming of its value, vague places and the
 * limits of research blocks.
 */
#include "core/language/location.h"

#include <gtest/gtest.h>

namespace vantu::text {
namespace {

using std::nullopt;

TEST(LocationFromDetails, ReadsTheLastUsableLocationLine) {
  struct Case {
    std::optional<std::string_view> details;
    std::optional<std::string_view> location;
  } cases[] = {
      {nullopt, nullopt},
      {"", nullopt},
      {"Just a note", nullopt},
      {"- Location: 12 Harbour Road.", "12 Harbour Road"},
      {"LOCATION : Pier 39,", "Pier 39"},
      {"\u2022*- location:  Caf\u00E9 Nord ., ", "Caf\u00E9 Nord"},
      {"\u2022 * location: Pier 39", nullopt},  // bullets stop at the first other character
      {"- Location: A\r\n- Location: B\r\n", "B"},
      {"- Location: 12 Harbour Road.\n* location: my sister's", "12 Harbour Road"},  // a vague place does not count
      {"- Location: Soho\n- Location: Near My Office.", "Soho"},
      {"- Location: your current location", nullopt},
      {"- Location: the office", "the office"},  // a third-person determiner makes no vague place
      {"- Location: Lisbon, near my office", "Lisbon, near my office"},
      {"- Location:\n- Location: ...", nullopt},
      {"- Where: Pier 39\n- Locations: Pier 40", nullopt},
      {"Location Pier 39", nullopt},
      {"- Location: Harbour Road\n**Research**\n- Location: Pier 39\n<!-- /research -->", "Harbour Road"},
      {"- Location: Harbour Road\n\n**Research**\n- Location: Pier 39\n\n- Location: Pier 40", "Harbour Road"},
      {"**Research**\n- Location: Pier 39\nLocation: Pier 41", "Pier 41"},  // the old-style block ends at prose
  };
  // The bullet case shows the order of trimming: after the bullets and key are gone, "Café Nord .,
  // " loses its outer space, then the comma and full stop, then the space those leave behind.
  for (const auto& c : cases) {
    // Absent details print as "(none)", which keeps them apart from empty details in a failure
    // message.
    EXPECT_EQ(location_from_details(c.details), c.location) << c.details.value_or("(none)");
  }
}

}  // namespace
}  // namespace vantu::text

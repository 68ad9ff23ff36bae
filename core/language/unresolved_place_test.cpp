#include "core/language/unresolved_place.h"

#include <gtest/gtest.h>

namespace vantu::unresolved_place {
namespace {

using std::nullopt;
using Words = std::vector<std::string>;

struct PhraseCase {
  std::string_view text;
  std::optional<std::string_view> phrase;
};

TEST(DetectPlacePhrase, FindsVaguePlacesAndTheLongestWins) {
  const PhraseCase cases[] = {
      {"Find a quiet cafe near my office", "near my office"},
      {"my office", nullopt},        // no approach word
      {"near the office", nullopt},  // third person counts only for family
      {"restaurants around here", "around here"},
      {"somewhere near home", "somewhere near home"},
      {"where we live", "where we live"},
      {"shops near where we live", "near where we live"},
      {"home", nullopt},
      {"me", nullopt},
      {"close to me", "close to me"},
      {"call me", nullopt},
      {"near home", "near home"},
      {"at home", nullopt},  // "at " approaches but is no nearness word
      {"around the house", "around the house"},
      {"near Mum's house", "near Mum's house"},  // "mum" is a common word, so no name
      {"near Sarah's house", nullopt},
      {"the dentist's office", nullopt},
      {"Location: at mum's", "at mum's"},
      {"- Location: my sister's", "my sister's"},
      {"at mum's for dinner", nullopt},
      {"near my sister's flat", "near my sister's flat"},
      {"the nearby park", "nearby"},
      {"nearbyish", "nearby"},  // standing phrases have no word test
      {"at mum\u2019s", nullopt},
      {"your current location", nullopt},
      {"the user's office", nullopt},
      {"Meet at our usual place", "our usual place"},
      {"drinks at my brother's", "at my brother's"},
      {"dinner at mum's\nthen home", "at mum's"},  // words on a later line do not count
      {"Sarah's place", nullopt},
      {"sarah's place", "sarah's place"},  // lower case: no name
      {"", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_place_phrase(c.text), c.phrase) << c.text;
}

TEST(DetectPlacePhrase, CutsTheTextAsGiven) {
  EXPECT_EQ(detect_place_phrase("Coffee NEAR My Office please"), "NEAR My Office");
  EXPECT_EQ(detect_place_phrase("Somewhere Around Here"), "Somewhere Around Here");
}

TEST(DetectPlacePhrase, LoweringThatChangesLengthsNeverSplitsACharacter) {
  // U+0130 lowers to two characters, a byte longer than it was.
  EXPECT_EQ(detect_place_phrase("\u0130stanbul near my office"), "near my office");
  EXPECT_EQ(detect_place_phrase("\u0130\u0130\u0130 near \u0130 my office"), nullopt);
  EXPECT_EQ(detect_place_phrase("near my office \u0130\u0130"), "near my office");
  EXPECT_EQ(place_phrase("\u0130\u0130 your area \u0130"), "your area");
  EXPECT_EQ(detect_place_phrase("\u0130zmir's house"), nullopt);  // capital: a name
  EXPECT_EQ(detect_place_phrase("at \u0130mam's place"), nullopt);
  EXPECT_EQ(lower_aligned("\u0130 \u00C9 \u2126 A"), "\u0130 \u00E9 \u2126 a");  // U+2126 lowers to a shorter U+03C9
  // Invalid UTF-8 does not throw the offsets off either.
  EXPECT_EQ(detect_place_phrase("\xff\xfe near my office"), "near my office");
}

TEST(UserPlacePhrase, FindsTheUsersOwnPlace) {
  struct Case {
    std::string_view lowered;
    std::optional<PlaceSpan> span;
  } cases[] = {
      {"your current location", PlaceSpan{0, 21}},
      {"the user's office", PlaceSpan{0, 17}},
      {"things to do in your area", PlaceSpan{16, 9}},
      {"your owner's place", nullopt},  // the noun follows the prefix, or one qualifier, directly
      {"your own current home", nullopt},
      {"beyour area", nullopt},  // word start
      {"the users general vicinity", PlaceSpan{0, 26}},
      {"", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(user_place_phrase(c.lowered), c.span) << c.lowered;
}

TEST(PlacePhrase, TheDetectorComesFirst) {
  EXPECT_EQ(place_phrase("your current location"), "your current location");
  EXPECT_EQ(place_phrase("The User's Office"), "The User's Office");
  // Both finders match; the detector's shorter phrase is the one returned.
  EXPECT_EQ(place_phrase("your immediate vicinity near home"), "near home");
  EXPECT_EQ(place_phrase("Lisbon"), nullopt);
  EXPECT_TRUE(has_place_phrase("your area"));
  EXPECT_TRUE(has_place_phrase("near my office"));
  EXPECT_FALSE(has_place_phrase("Lisbon"));
  EXPECT_FALSE(has_place_phrase(""));
}

TEST(StandsAloneOnLine, AllowsBulletsAndALabelBefore) {
  struct Case {
    std::string_view lowered;
    std::size_t start, end;
    bool after_approach;
    bool alone;
  } cases[] = {
      {"my sister's", 0, 11, false, true},
      {"- location: my sister's", 12, 23, false, true},
      {"  \u2022*- where to: my sister's.", 18, 29, false, true},
      {"\u2022 * where to: my sister's", 16, 27, false, false},  // one run of bullets only
      {"dinner with my sister's", 12, 23, false, false},
      {"dinner with my sister's", 12, 23, true, true},
      {"my sister's friend", 0, 11, true, false},
      {"my sister's!\nthen work", 0, 11, false, true},
      {"where? to: my sister's", 11, 22, false, false},  // the label holds a '?'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stands_alone_on_line(c.lowered, c.start, c.end, c.after_approach), c.alone) << c.lowered;
  }
}

TEST(PlaceWords, NamesNumbersAndNumberWords) {
  EXPECT_EQ(place_words("Table for six at Dishoom, 7pm with Sam and sam"), (Words{"Table", "six", "Dishoom", "Sam"}));
  EXPECT_EQ(place_words("party of 12 near the \u00C9toile"), (Words{"12", "\u00C9toile"}));
  EXPECT_EQ(place_words("yes"), Words{});
  EXPECT_EQ(place_words("The Ok"), Words{});  // stop words in any case
}

TEST(CapitalisedWords, KeepsNamesOnly) {
  EXPECT_EQ(capitalised_words("Dinner in Camden with Sarah, B2 or The Ivy"), (Words{"Camden", "Sarah", "Ivy"}));
  EXPECT_EQ(capitalised_words("\u00C9vora and X"), Words{"\u00C9vora"});
  EXPECT_EQ(capitalised_words(""), Words{});
}

}  // namespace
}  // namespace vantu::unresolved_place

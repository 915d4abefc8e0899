// Logical values of cards, and the lookup of one through a header.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "files/stream.h"
#include "fits/card_value.h"
#include "fits/header_scanner.h"
#include "test_support.h"

namespace {

// One row of the table for is_logical_true. The card is a std::string, not a C string, so that a
// row can hold a NUL byte and a length of its own.
struct LogicalCase {
  const char* name;
  std::string card;  // as it stands; shorter than 80 is a short piece
  bool is_true;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name when a case fails;
// without it the struct would be shown as raw bytes.
void PrintTo(const LogicalCase& c, std::ostream* os) { *os << c.name; }

class LogicalValue : public testing::TestWithParam<LogicalCase> {};

TEST_P(LogicalValue, IsTrueOnlyForTheKeywordWithTheValueT) {
  const LogicalCase& c = GetParam();
  // The length goes along with the bytes, so a short row reaches the function as fewer than 80
  // bytes and must be judged without reading past its end.
  EXPECT_EQ(is_logical_true(c.card.data(), c.card.size(), "ZIMAGE"), c.is_true);
}

// The value indicator is an equals sign in column 9 and a blank in column 10. CommentaryCard has
// the sign one column late, so its T is no value. ValueAtTheCardsEnd puts T in column 80: 10
// characters, 69 blanks, then T. The row with a NUL gives its length explicitly, because a string
// built from the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogicalValue,
    testing::Values(
        LogicalCase{"FixedFormatWithComment",
                    card("ZIMAGE  =                    T / extension contains compressed image"),
                    true},
        LogicalCase{"FixedFormatWithoutComment", card("ZIMAGE  =                    T"), true},
        LogicalCase{"FreeFormat", card("ZIMAGE  = T"), true},
        LogicalCase{"CommentRightAfterTheValue", card("ZIMAGE  = T/ compressed"), true},
        LogicalCase{"ValueAtTheCardsEnd", "ZIMAGE  = " + std::string(69, ' ') + "T", true},
        LogicalCase{"ShortPieceEndingWithTheValue", "ZIMAGE  =  T", true},
        LogicalCase{"False", card("ZIMAGE  =                    F"), false},
        LogicalCase{"StringT", card("ZIMAGE  = 'T'"), false},
        LogicalCase{"WordBeginningWithT", card("ZIMAGE  = TRUE"), false},
        LogicalCase{"NoValue", card("ZIMAGE  ="), false},
        LogicalCase{"NoValueIndicator", card("ZIMAGE    T"), false},
        LogicalCase{"CommentaryCard", card("ZIMAGE   =                    T"), false},
        LogicalCase{"LowerCaseKeyword", card("zimage  =                    T"), false},
        LogicalCase{"LongerKeyword", card("ZIMAGES =                    T"), false},
        LogicalCase{"KeywordInAComment", card("COMMENT ZIMAGE  =                    T"), false},
        LogicalCase{"NulInTheKeywordField",
                    card(std::string("ZIMAGE\0 =                    T", 31)), false},
        LogicalCase{"ShortPieceBeforeTheValue", "ZIMAGE  = ", false}),
    [](const testing::TestParamInfo<LogicalCase>& info) { return info.param.name; });

struct LookupCase {
  const char* name;
  std::string header;
  bool found;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class FindLogicalTrue : public testing::TestWithParam<LookupCase> {};

TEST_P(FindLogicalTrue, LooksThroughTheHeaderUpToItsEndCard) {
  const LookupCase& c = GetParam();
  TempDir dir;
  // The header goes through a real file and Stream, so the lookup does its own reading, piece by
  // piece, as it would in use.
  write_file(dir / "h.fit", c.header);
  Stream source;
  ASSERT_TRUE(source.open(dir / "h.fit", StreamMode::read_binary));
  const HeaderLookup lookup = find_logical_true(source, "ZIMAGE");
  EXPECT_EQ(lookup.found, c.found);
  // Not finding the keyword must stay distinct from failing to read: even the empty source is a
  // plain "not found".
  EXPECT_FALSE(lookup.read_failed);
}

// Filler to push a card to a chosen place. A block of 2880 bytes holds 36 cards, so after cards(8)
// the next card is in the first block, after cards(50) in the second, and after cards(1200), 96000
// bytes on, in the 34th.
std::string cards(size_t n) {
  std::string all;
  for (size_t i = 0; i < n; ++i) all += card("KEY" + std::to_string(i) + " =  1");
  return all;
}

const std::string ZIMAGE = card("ZIMAGE  =                    T");

// These headers aren't padded to whole blocks, so the last read comes back short. ShortLastPiece
// goes further: it has no END, and its last card is only 11 bytes long, yet the value counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindLogicalTrue,
    testing::Values(LookupCase{"InTheFirstBlock", cards(8) + ZIMAGE + card("END"), true},
                    LookupCase{"InTheSecondBlock", cards(50) + ZIMAGE + card("END"), true},
                    LookupCase{"AfterAKeywordBeginningWithEnd",
                               cards(3) + card("ENDTIME = 1") + ZIMAGE + card("END"), true},
                    // After END it is padding, not header.
                    LookupCase{"AfterTheEndCard", cards(3) + card("END") + ZIMAGE, false},
                    LookupCase{"Absent", cards(10) + card("END") + cards(25), false},
                    // A header has no length limit: the lookup goes on to END.
                    LookupCase{"BeyondTenBlocks", cards(1200) + ZIMAGE + card("END"), true},
                    LookupCase{"BeyondTenBlocksAfterEnd", cards(1200) + card("END") + ZIMAGE,
                               false},
                    LookupCase{"ShortLastPiece", cards(2) + "ZIMAGE  = T", true},
                    LookupCase{"EmptySource", "", false}),
    [](const testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

}  // namespace

// The header extent scanner, on real streams over small fixtures.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "files/stream.h"
#include "fits/card.h"
#include "fits/header_scanner.h"
#include "test_support.h"

namespace {

// n cards with distinct keywords and no "END" among them.
std::string filler_cards(size_t n, size_t first = 0) {
  std::string cards;
  for (size_t i = 0; i < n; ++i) cards += card("KEY" + std::to_string(first + i) + " =  1");
  return cards;
}

struct ScanRun {
  HeaderScan scan;
  std::string written;   // what the action wrote
  int64_t position = 0;  // where the source was left
};

ScanRun scan_file(const std::string& bytes, CardAction action = CardAction::write) {
  TempDir dir;
  write_file(dir / "source.fit", bytes);
  Stream source;
  Stream output;
  EXPECT_TRUE(source.open(dir / "source.fit", StreamMode::read_binary));
  EXPECT_TRUE(output.open(dir / "out.hdr", StreamMode::write_binary));
  ScanRun run;
  run.scan = scan_header(source, action, &output);
  run.position = source.position();
  EXPECT_TRUE(output.close());
  run.written = read_file(dir / "out.hdr");
  return run;
}

struct ExtentCase {
  const char* name;
  std::string source;
  size_t processed;  // count: bytes of cards taken as header
  size_t extent;     // 0 without END
  bool found_end;
};

void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }

class ScanExtent : public testing::TestWithParam<ExtentCase> {};

TEST_P(ScanExtent, ProcessesTheCardsOfTheExtentAndWritesThemUnchanged) {
  const ExtentCase& c = GetParam();
  ScanRun run = scan_file(c.source);
  EXPECT_EQ(run.scan.count, c.processed);
  EXPECT_EQ(run.scan.extent, c.extent);
  EXPECT_EQ(run.scan.found_end, c.found_end);
  EXPECT_EQ(run.scan.complete(), c.found_end && c.processed == c.extent);
  EXPECT_FALSE(run.scan.read_failed);
  EXPECT_FALSE(run.scan.write_failed);
  EXPECT_EQ(run.written, c.source.substr(0, c.processed));
  // Nothing past the header is read: the source stands at the first byte
  // after it (the data), or at its end.
  EXPECT_EQ(run.position, static_cast<int64_t>(c.processed));
}

const std::string DATA_CARD = card("DATA AFTER THE HEADER");

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanExtent,
    testing::Values(
        ExtentCase{"EndFirstCard", card("END") + filler_cards(35) + DATA_CARD, 2880, 2880, true},
        ExtentCase{"EndThirtySixthCard", filler_cards(35) + card("END") + DATA_CARD, 2880, 2880,
                   true},
        ExtentCase{"EndThirtySeventhCard",
                   filler_cards(36) + card("END") + filler_cards(35, 36) + DATA_CARD, 5760, 5760,
                   true},
        // Keywords that begin with END are not the END card: the extent is
        // the block of the real END card two blocks on.
        ExtentCase{"KeywordBeginningWithEnd",
                   filler_cards(3) + card("ENDTIME = '12:00'") + filler_cards(70, 3) + card("END") +
                       filler_cards(33, 80) + DATA_CARD,
                   8640, 8640, true},
        ExtentCase{"EndFollowedByALetter",
                   card("ENDX") + filler_cards(35) + card("END") + filler_cards(35, 40) + DATA_CARD,
                   5760, 5760, true},
        ExtentCase{"EndFollowedByADigit",
                   card("END1    =  2") + filler_cards(35) + card("END") + filler_cards(35, 40) +
                       DATA_CARD,
                   5760, 5760, true},
        ExtentCase{"EndFollowedByAnUnderscore",
                   card("END_DATE= '2026-12-22'") + filler_cards(35) + card("END") +
                       filler_cards(35, 40) + DATA_CARD,
                   5760, 5760, true},
        // Only the keyword field counts: what stands after column 8 does not.
        ExtentCase{"EndKeywordWithTextAfterColumnEight",
                   filler_cards(2) + card("END      what follows the field") + filler_cards(33, 2) +
                       DATA_CARD,
                   2880, 2880, true},
        ExtentCase{"NulInTheEndKeywordField",
                   card(std::string("END\0", 4)) + filler_cards(35) + card("END") +
                       filler_cards(35, 40) + DATA_CARD,
                   5760, 5760, true},
        ExtentCase{"LowerCaseEnd",
                   filler_cards(40) + card("end") + filler_cards(31, 40) + DATA_CARD, 5760, 5760,
                   true},
        ExtentCase{"MixedCaseEnd", card("End") + filler_cards(35) + DATA_CARD, 2880, 2880, true},
        // A NUL among the first three bytes is no END.
        ExtentCase{"NulInKeyword",
                   card(std::string("EN\0", 3)) + filler_cards(35) + card("END") +
                       filler_cards(35, 40) + DATA_CARD,
                   5760, 5760, true},
        // A second END in the same block does not move the extent.
        ExtentCase{"SecondEndInSameBlock",
                   card("END") + card("END") + filler_cards(34) + card("END") +
                       filler_cards(35, 40) + DATA_CARD,
                   2880, 2880, true},
        // A header has no length limit: END after ten blocks, and after a
        // hundred, ends it where it stands.
        ExtentCase{"EndInTheEleventhBlock",
                   filler_cards(400) + card("END") + filler_cards(31, 400) + DATA_CARD, 34560,
                   34560, true},
        ExtentCase{"EndAfterAHundredBlocks",
                   filler_cards(3700) + card("END") + filler_cards(7, 3700) + DATA_CARD, 296640,
                   296640, true},
        // A later block's END is past the header and never read.
        ExtentCase{"EndInTheNextBlockIsData",
                   card("END") + filler_cards(35) + card("END") + filler_cards(35, 40), 2880, 2880,
                   true},
        // Without END the whole source is read, however long.
        ExtentCase{"NoEndPastTenBlocks", filler_cards(400), 32000, 0, false},
        ExtentCase{"NoEndExactlyTenBlocks", filler_cards(360), 28800, 0, false},
        ExtentCase{"SourceEndsAtTheExtent", filler_cards(2) + card("END") + filler_cards(33, 2),
                   2880, 2880, true},
        ExtentCase{"SourceShorterThanItsExtent", filler_cards(5) + card("END") + filler_cards(3, 5),
                   720, 2880, true},
        ExtentCase{"PartialHeaderWithoutEnd", filler_cards(10), 800, 0, false},
        ExtentCase{"EmptySource", "", 0, 0, false}),
    [](const testing::TestParamInfo<ExtentCase>& info) { return info.param.name; });

struct ShortPieceCase {
  const char* name;
  std::string before;  // whole cards ahead of the short piece
  std::string piece;   // the last read, fewer than 80 bytes
  size_t extent;       // 0: the piece is not END
};

void PrintTo(const ShortPieceCase& c, std::ostream* os) { *os << c.name; }

class ScanShortPiece : public testing::TestWithParam<ShortPieceCase> {};

// The card before the piece begins "XXD", so a piece "EN" laid over the
// stale buffer would read as "END" if the test looked past the piece.
TEST_P(ScanShortPiece, WritesOnlyThePieceAndTestsOnlyItsOwnBytes) {
  const ShortPieceCase& c = GetParam();
  const std::string source = c.before + c.piece;
  ScanRun run = scan_file(source);
  EXPECT_EQ(run.written, source);
  EXPECT_EQ(run.scan.count, source.size());
  EXPECT_EQ(run.scan.extent, c.extent);
  EXPECT_EQ(run.scan.found_end, c.extent != 0);
  EXPECT_FALSE(run.scan.complete());
  EXPECT_FALSE(run.scan.read_failed);
}

const std::string STALE = card("XXDSTALE CARD");

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanShortPiece,
    testing::Values(ShortPieceCase{"TwoBytesOverStaleD", filler_cards(3) + STALE, "EN", 0},
                    ShortPieceCase{"OneByte", filler_cards(3) + STALE, "E", 0},
                    ShortPieceCase{"FirstAndOnlyPieceOfTwoBytes", "", "EN", 0},
                    ShortPieceCase{"ThreeBytesEnd", filler_cards(40) + STALE, "END", 5760},
                    ShortPieceCase{"ThreeBytesLowerEnd", STALE, "end", 2880},
                    // The blanks of the keyword field, as far as the piece goes.
                    ShortPieceCase{"FourBytesEndBlank", STALE, "END ", 2880},
                    ShortPieceCase{"FourBytesEndLetter", STALE, "ENDX", 0},
                    ShortPieceCase{"FiveBytesEndDigit", STALE, "END 1", 0},
                    ShortPieceCase{"SixBytesEnd", STALE, "END   ", 2880},
                    ShortPieceCase{"SevenBytesEndLetterLast", STALE, "END   T", 0},
                    ShortPieceCase{"EightBytesEnd", STALE, "END     ", 2880},
                    ShortPieceCase{"EightBytesEndLetterLast", STALE, "END    T", 0},
                    ShortPieceCase{"NineBytesEndThenAnything", STALE, "END     X", 2880},
                    ShortPieceCase{"LongerPieceWithoutEnd", filler_cards(1) + STALE, "KEY = 5  ",
                                   0}),
    [](const testing::TestParamInfo<ShortPieceCase>& info) { return info.param.name; });

TEST(ScanHeader, WriteAsLineEndsEveryWholeCardWithLineFeed) {
  const std::string source = filler_cards(2) + card("END") + filler_cards(33, 2) + DATA_CARD;
  ScanRun run = scan_file(source, CardAction::write_as_line);
  ASSERT_EQ(run.written.size(), 2880u);
  for (size_t i = 0; i < 36; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.written.substr(i * 80, 79), source.substr(i * 80, 79));
    EXPECT_EQ(run.written[i * 80 + 79], '\n');
  }
  EXPECT_EQ(run.scan.extent, 2880u);
  EXPECT_EQ(run.position, 2880);
}

// Libraries put the closing quote of a long string in column 80: such a
// card keeps it in its line, and so does a card with any other byte there
// that a blank-padded line would not give back. A blank, an LF (which would
// end the line early) and a 0x1A (which ends a DOS text) are left out.
TEST(ScanHeader, WriteAsLineKeeps80thByteThatIsNotABlank) {
  const std::string quoted = "LONGSTR = '" + std::string(68, 'x') + "'";
  const std::string kept = std::string("~\x7f\0\t\xff\r", 6);
  const std::string dropped = std::string(" \n\x1a", 3);
  std::string source = card(quoted);
  std::string expected = quoted + "\n";
  for (char c : kept + dropped) {
    const bool keeps = kept.find(c) != std::string::npos;
    source += std::string(79, 'A') + c;
    expected += std::string(79, 'A') + (keeps ? std::string(1, c) : std::string()) + "\n";
  }
  source += card("END");
  expected += card("END").substr(0, 79) + "\n";
  while (source.size() < 2880) {
    source += card("");
    expected += std::string(79, ' ') + "\n";
  }
  ScanRun run = scan_file(source + DATA_CARD, CardAction::write_as_line);
  EXPECT_EQ(run.written, expected);
  EXPECT_EQ(run.scan.extent, 2880u);
  EXPECT_EQ(run.position, 2880);
}

TEST(ScanHeader, WriteAsLineLeavesAShortLastPieceAsItIs) {
  const std::string source = filler_cards(1) + "KEY = 5";
  ScanRun run = scan_file(source, CardAction::write_as_line);
  EXPECT_EQ(run.written, source.substr(0, 79) + "\n" + "KEY = 5");
}

TEST(ScanHeader, MeasureWritesNothing) {
  TempDir dir;
  const std::string source = card("END") + filler_cards(35) + DATA_CARD;
  write_file(dir / "source.fit", source);
  Stream in;
  ASSERT_TRUE(in.open(dir / "source.fit", StreamMode::read_binary));
  Stream out;
  ASSERT_TRUE(out.open(dir / "out", StreamMode::write_binary));
  HeaderScan scan = scan_header(in, CardAction::measure, &out);
  ASSERT_TRUE(out.close());
  EXPECT_EQ(read_file(dir / "out"), "");
  EXPECT_EQ(scan.extent, 2880u);
  EXPECT_TRUE(scan.complete());
  EXPECT_EQ(in.position(), 2880);
}

TEST(ScanHeader, AFailedWriteIsReported) {
  TempDir dir;
  write_file(dir / "source.fit", card("END") + filler_cards(35));
  Stream in;
  ASSERT_TRUE(in.open(dir / "source.fit", StreamMode::read_binary));
  Stream out;  // opened read-only: every write fails
  write_file(dir / "out", "");
  ASSERT_TRUE(out.open(dir / "out", StreamMode::read_binary));
  HeaderScan scan = scan_header(in, CardAction::write, &out);
  EXPECT_TRUE(scan.write_failed);
  EXPECT_EQ(scan.extent, 2880u);
}

}  // namespace

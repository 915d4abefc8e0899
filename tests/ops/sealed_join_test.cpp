// join --checksum: the edit cycle on sealed files gives files that verify,
// fitsverify and astropy pass, and a damaged data piece is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fits_oracles.h"
#include "test_support.h"

namespace {

CommandResult fitsparts(std::vector<std::string> args) {
  CommandOptions options;
  options.args = std::move(args);
  return run_command(options);
}

// Adds a HISTORY card before the END line of a header's text form.
void add_history_card(const std::string& txt) {
  // Changes the text in place. Only a line that starts with END after a CRLF matches, so an END
  // inside a value or comment is passed over, and rfind takes the last match.
  std::string text = read_file(txt);
  const size_t end = text.rfind("\r\nEND");
  // Stops here when no END line is found: npos + 2 would wrap to 1 and put the card inside the
  // first line.
  ASSERT_NE(end, std::string::npos);
  text.insert(end + 2, "HISTORY edited by hand\r\n");
  write_file(txt, text);
}

struct CycleCase {
  const char* kind;
  // Also the number in the piece names (x.1.hdr, x.1.dat). The HDU needs at least 8 bytes of data,
  // since the damage test flips a bit in byte 7.
  size_t edited_hdu;  // the HDU whose header is edited
};

// The parameterized tests register as Kinds/SealedJoin, so the plain TESTs below can use the suite
// name SealedJoin beside them.
class SealedJoin : public ::testing::TestWithParam<CycleCase> {};

TEST_P(SealedJoin, TheEditCycleGivesAFileEveryCheckerPasses) {
  REQUIRE_FITS_ORACLES();
  const CycleCase& c = GetParam();
  TempDir dir;
  make_sealed_fixture(c.kind, "x.fits");
  ASSERT_EQ(fitsparts({"split", "x.fits"}).exit_status, 0);

  // Unedited, the sealed join gives back the very bytes.
  CommandResult join = fitsparts({"join", "--checksum", "x.parts"});
  ASSERT_EQ(join.exit_status, 0) << join.err;
  // The join writes x.fit, not x.fits, so the source stays there to compare with here and after
  // the edit.
  EXPECT_TRUE(read_file("x.fit") == read_file("x.fits"));

  const std::string n = std::to_string(c.edited_hdu);
  ASSERT_EQ(fitsparts({"txt", "x.fits[" + n + "]"}).exit_status, 0);
  add_history_card("x." + n + ".txt");
  // -f because the split has already written this .hdr.
  ASSERT_EQ(fitsparts({"txt2hdr", "-f", "x." + n + ".txt"}).exit_status, 0);

  // Without --checksum the edit leaves a stale CHECKSUM.
  ASSERT_EQ(fitsparts({"join", "-f", "x.parts"}).exit_status, 0);
  // Shows that the edit did break the seal, so the pass below is the work of --checksum.
  EXPECT_EQ(fitsparts({"verify", "x.fit"}).exit_status, 1);

  join = fitsparts({"join", "-f", "--checksum", "x.parts"});
  ASSERT_EQ(join.exit_status, 0) << join.err;
  EXPECT_EQ(fitsparts({"verify", "-q", "x.fit"}).exit_status, 0);
  const FitsverifyCount count = fitsverify_count("x.fit");
  EXPECT_EQ(count.errors, 0);
  EXPECT_EQ(count.warnings, 0);
  for (const SealVerdict& hdu : astropy_seal_verdicts("x.fit")) {
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(hdu, (SealVerdict{"ok", "ok"}));
  }
  EXPECT_TRUE(astropy_same_data("x.fit", "x.fits"));
}

TEST_P(SealedJoin, ADamagedDataPieceIsRefusedUnlessItsSumIsWrittenAnew) {
  REQUIRE_FITS_ORACLES();
  const CycleCase& c = GetParam();
  TempDir dir;
  make_sealed_fixture(c.kind, "x.fits");
  ASSERT_EQ(fitsparts({"split", "x.fits"}).exit_status, 0);
  const std::string n = std::to_string(c.edited_hdu);
  const std::string piece = "x." + n + ".dat";
  std::string data = read_file(piece);
  // One bit, same length: byte 7 is the low byte of the second 32-bit word, so the data sum moves
  // by 16 and can't stay equal.
  data[7] ^= 0x10;
  write_file(piece, data);

  const CommandResult refused = fitsparts({"join", "--checksum", "x.parts"});
  EXPECT_EQ(refused.exit_status, 1);
  // The sums differ by fixture, so only the text around them is matched.
  EXPECT_TRUE(refused.err.starts_with("fitsparts: " + piece + ": DATASUM ")) << refused.err;
  EXPECT_NE(refused.err.find(" in x." + n + ".hdr, the data sum to "), std::string::npos);
  EXPECT_FALSE(file_exists("x.fit"));

  // No -f is needed, as the refused join left no x.fit.
  const CommandResult resealed = fitsparts({"join", "--datasum", "x.parts"});
  ASSERT_EQ(resealed.exit_status, 0) << resealed.err;
  EXPECT_EQ(fitsparts({"verify", "x.fit"}).exit_status, 0);
  for (const SealVerdict& hdu : astropy_seal_verdicts("x.fit")) {
    EXPECT_EQ(hdu, (SealVerdict{"ok", "ok"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SealedJoin,
                         ::testing::Values(CycleCase{"image", 0}, CycleCase{"bintable_heap", 1},
                                           CycleCase{"mef", 3}, CycleCase{"tile_compressed", 1},
                                           CycleCase{"large_image", 1}),
                         [](const auto& info) { return std::string(info.param.kind); });

// The menu's three-piece joins take the same option.
TEST(SealedJoin, TableAndCompressedJoinsAreSealedToo) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  struct Split {
    const char* kind;
    const char* split;
    const char* join;
    const char* data;
  };
  std::filesystem::create_directory("out");
  for (const Split& s : {Split{"bintable_heap", "split-tab", "join-tab", "x.tab"},
                         Split{"tile_compressed", "split-imq", "join-imq", "x.imq"}}) {
    SCOPED_TRACE(s.kind);
    make_sealed_fixture(s.kind, "x.fit");
    // -f because the second round finds x.hdr and x.hdx of the first.
    ASSERT_EQ(fitsparts({s.split, "-f", "x.fit"}).exit_status, 0);
    const CommandResult join =
        fitsparts({s.join, "-f", "--checksum", "-d", "out", "x.hdr", "x.hdx", s.data});
    ASSERT_EQ(join.exit_status, 0) << join.err;
    // Source and result are both called x.fit; joining into out/ keeps the source from being
    // overwritten before this comparison.
    EXPECT_TRUE(read_file("out/x.fit") == read_file("x.fit"));
  }
}

TEST(SealedJoin, TheOptionsAreForJoinsOnly) {
  TempDir dir;
  // No x.fits is made here: the option is refused before the missing file could be reported.
  const CommandResult run = fitsparts({"hdr", "--checksum", "x.fits"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err,
            "fitsparts: option '--checksum' does not go with hdr: it is for join, join-tab and "
            "join-imq\nTry 'fitsparts --help'.\n");
}

}  // namespace

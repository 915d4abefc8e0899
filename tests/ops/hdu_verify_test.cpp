// verify: each HDU's CHECKSUM and DATASUM against its bytes, on files that
// astropy sealed, with astropy's verdict as the judge of every damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fits/card.h"
#include "fits_oracles.h"
#include "test_support.h"

namespace {

CommandResult fitsparts(std::vector<std::string> args) {
  CommandOptions options;
  options.args = std::move(args);
  return run_command(options);
}

const std::vector<std::string> SEALED_KINDS = {"image", "bintable_heap", "mef", "tile_compressed",
                                               "large_image"};

// What verify says of each HDU, in the form astropy's verdicts take.
std::vector<SealVerdict> verify_verdicts(const std::string& out) {
  std::vector<SealVerdict> all;
  size_t at = 0;
  while ((at = out.find(": CHECKSUM ", at)) != std::string::npos) {
    char checksum[16] = {}, datasum[16] = {};
    if (std::sscanf(out.c_str() + at, ": CHECKSUM %15[a-z], DATASUM %15[a-z]", checksum, datasum) ==
        2) {
      all.push_back({checksum, datasum});
    }
    ++at;
  }
  return all;
}

TEST(Verify, SealedFilesAreSoundHduByHdu) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  for (const std::string& kind : SEALED_KINDS) {
    SCOPED_TRACE(kind);
    make_sealed_fixture(kind, kind + ".fits");
    const CommandResult run = fitsparts({"verify", kind + ".fits"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<SealVerdict> ours = verify_verdicts(run.out);
    EXPECT_EQ(ours.size(), astropy_offsets(kind + ".fits").size());
    EXPECT_EQ(ours, astropy_seal_verdicts(kind + ".fits"));
    for (const SealVerdict& hdu : ours) EXPECT_EQ(hdu, (SealVerdict{"ok", "ok"}));
  }
  // The line names the HDU by number, EXTNAME and EXTVER.
  EXPECT_NE(
      fitsparts({"verify", "mef.fits"}).out.find("mef.fits[3] SCI,2: CHECKSUM ok, DATASUM ok\n"),
      std::string::npos);
}

struct Damage {
  const char* name;
  // Where the flipped bit lies in the last HDU, from its header's and its
  // data's offsets and the data area's end.
  int64_t (*where)(int64_t header, int64_t data, int64_t end);
  SealVerdict expected;
};

const std::vector<Damage> DAMAGES = {
    // Column 80 of the header's second card: a blank in every writer's cards.
    {"HeaderCard",
     [](int64_t header, int64_t, int64_t) { return header + 2 * 80 - 1; },
     {"bad", "ok"}},
    {"Data", [](int64_t, int64_t data, int64_t) { return data; }, {"bad", "bad"}},
    // Halfway through the data: in a piece of its own when the data area is
    // read in several.
    {"DataHalfway",
     [](int64_t, int64_t data, int64_t end) { return data + (end - data) / 2; },
     {"bad", "bad"}},
    // The data area's last byte: padding after the last value.
    {"Padding", [](int64_t, int64_t, int64_t end) { return end - 1; }, {"bad", "bad"}},
};

TEST(Verify, AFlippedBitIsBadInItsHduAndFieldAsAstropySays) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  for (const std::string& kind : SEALED_KINDS) {
    make_sealed_fixture(kind, "clean.fits");
    const std::vector<HduOffsets> offsets = astropy_offsets("clean.fits");
    ASSERT_FALSE(offsets.empty());
    const std::string clean = read_file("clean.fits");
    const int64_t end = static_cast<int64_t>(clean.size());
    for (const Damage& damage : DAMAGES) {
      SCOPED_TRACE(kind + " " + damage.name);
      const HduOffsets& last = offsets.back();
      std::string bytes = clean;
      const int64_t at =
          damage.where(static_cast<int64_t>(last.header), static_cast<int64_t>(last.data), end);
      bytes[static_cast<size_t>(at)] ^= 0x01;
      write_file("damaged.fits", bytes);
      const CommandResult run = fitsparts({"verify", "damaged.fits"});
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.err, "fitsparts: damaged.fits: 1 HDU does not match its checksum cards\n");
      std::vector<SealVerdict> expected(offsets.size(), SealVerdict{"ok", "ok"});
      expected.back() = damage.expected;
      EXPECT_EQ(verify_verdicts(run.out), expected) << run.out;
      EXPECT_EQ(astropy_seal_verdicts("damaged.fits"), expected);

      // Quiet: the bad HDU alone.
      const CommandResult quiet = fitsparts({"verify", "-q", "damaged.fits"});
      EXPECT_EQ(quiet.exit_status, 1);
      EXPECT_EQ(verify_verdicts(quiet.out), std::vector<SealVerdict>{damage.expected});
    }
  }
}

TEST(Verify, AFileWithoutSumsIsSoundAndSaysSo) {
  TempDir dir;
  write_file("plain.fits",
             header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                        "NAXIS   =                    0", "END"}));
  const CommandResult run = fitsparts({"verify", "plain.fits"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            "plain.fits[0]: CHECKSUM absent, DATASUM absent\n"
            "plain.fits: no HDU holds a CHECKSUM or DATASUM card; nothing to verify\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(fitsparts({"verify", "-q", "plain.fits"}).out, "");
}

TEST(Verify, JsonGivesEveryHduAndWhetherTheFileIsSound) {
  TempDir dir;
  const std::string primary =
      header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                 "NAXIS   =                    0", "DATASUM = '0'", "END"});
  write_file("x.fits", primary);
  write_file("cut.fits", primary + header_of({"XTENSION= 'IMAGE   '"}).substr(0, 80));
  const CommandResult run = fitsparts({"verify", "--json", "x.fits", "cut.fits"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out,
            "[\n"
            "{\"file\": \"x.fits\", \"hdus\": [\n"
            "  {\"number\": 0, \"checksum\": \"absent\", \"datasum\": \"ok\", \"data_sum\": 0}\n"
            "], \"sound\": true},\n"
            "{\"file\": \"cut.fits\", \"hdus\": [\n"
            "  {\"number\": 0, \"checksum\": \"absent\", \"datasum\": \"ok\", \"data_sum\": 0}\n"
            "], \"sound\": false, \"error\": \"cut.fits: " +
                run.err.substr(std::string("fitsparts: cut.fits: ").size(),
                               run.err.size() - std::string("fitsparts: cut.fits: ").size() - 1) +
                "\"}\n"
                "]\n");
  EXPECT_TRUE(run.err.starts_with("fitsparts: cut.fits: ")) << run.err;
}

TEST(Verify, AStructureThatIsNotSoundFailsAfterTheHdusBeforeIt) {
  TempDir dir;
  const std::string primary =
      header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                 "NAXIS   =                    1", "NAXIS1  =                 5000", "END"});
  // The data area is two blocks; the file ends inside the second.
  write_file("short.fits", primary + std::string(4000, '\0'));
  const CommandResult run = fitsparts({"verify", "short.fits"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("fitsparts: short.fits: ends inside the data")) << run.err;

  const CommandResult missing = fitsparts({"verify", "none.fits", "short.fits"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_TRUE(missing.err.starts_with("fitsparts: Can't open none.fits: No such file"))
      << missing.err;
}

TEST(Verify, AChosenHduIsVerifiedAlone) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  make_sealed_fixture("mef", "m.fits");
  const CommandResult run = fitsparts({"verify", "m.fits[DQ,2]"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "m.fits[4] DQ,2: CHECKSUM ok, DATASUM ok\n");

  // A choice no HDU answers: nothing is verified, and the document and the
  // message say why.
  const CommandResult none = fitsparts({"verify", "--json", "m.fits[DQ,9]"});
  EXPECT_EQ(none.exit_status, 1);
  EXPECT_EQ(
      none.out,
      "[\n{\"file\": \"m.fits\", \"hdus\": [], \"sound\": false, \"error\": \"m.fits: no HDU is "
      "named DQ,9\"}\n]\n");
  EXPECT_EQ(none.err, "fitsparts: m.fits: no HDU is named DQ,9\n");
}

}  // namespace

// Choices 1 to 5, 7 and 11 on FITS files written by a real FITS library,
// judged by astropy and fitsverify.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "extraction_dialogue.h"
#include "fits_oracles.h"
#include "test_support.h"

namespace {

// Where astropy says the primary data begin: the primary header's extent.
size_t astropy_primary_data_offset(const std::string& path) {
  const std::vector<HduOffsets> hdus = astropy_offsets(path);
  return hdus.empty() ? 0 : hdus[0].data;
}

class RealFiles : public testing::TestWithParam<const char*> {};

TEST_P(RealFiles, PiecesAreTheSourceCutAtItsHeaderAndJoinBackIntoAValidFile) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  make_fits_fixture(GetParam(), dir / "spect008.fit");
  const std::string source = read_file(dir / "spect008.fit");
  const size_t extent = astropy_primary_data_offset(dir / "spect008.fit");
  ASSERT_GT(extent, 0u);
  ASSERT_EQ(extent % 2880, 0u);
  ASSERT_LE(extent, 28800u);

  std::string choices;
  for (int choice : {1, 2, 3, 4, 5}) choices += choice_input(choice, "spect008.fit", "pi");
  std::filesystem::create_directory(dir / "pi");
  std::filesystem::create_directory(dir / "re");
  RunResult run = run_choices(choices + choice_input(11, "pi/spect008.txt", "re"));
  EXPECT_EQ(
      run.output,
      run_transcript({choice_transcript(FITS_PROMPT, HDR_DIR_PROMPT, "pi", "", true),
                      choice_transcript(FITS_PROMPT, TXT_DIR_PROMPT, "pi", "", true),
                      choice_transcript(FITS_PROMPT, IMG_DIR_PROMPT, "pi", COPY_STARTED, true),
                      choice_transcript(FITS_PROMPT, IBG_DIR_PROMPT, "pi", COPY_STARTED, true),
                      choice_transcript(FITS_PROMPT, DAT_DIR_PROMPT, "pi", COPY_STARTED, true),
                      choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, "re", "", true)}));

  const std::string header = source.substr(0, extent);
  const std::string data = source.substr(extent);
  EXPECT_EQ(read_file(dir / "pi/spect008.hdr"), header);
  for (const char* name : {"pi/spect008.img", "pi/spect008.ibg", "pi/spect008.dat"}) {
    EXPECT_EQ(read_file(dir / name), data) << name;
  }
  EXPECT_EQ(read_file(dir / "pi/spect008.txt"), as_txt(header));

  // The header made from the text, joined with the data.
  const std::string rebuilt = read_file(dir / "re/spect008.hdr");
  write_file(dir / "joined.fit", rebuilt + read_file(dir / "pi/spect008.img"));
  EXPECT_TRUE(astropy_opens(dir / "joined.fit"));
  EXPECT_TRUE(fitsverify_passes(dir / "joined.fit"));
  // Every byte of these headers is printable, so the text form keeps all.
  EXPECT_EQ(rebuilt, header);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealFiles,
                         testing::Values("image_multiblock", "image_with_extensions", "bintable",
                                         "end_keywords", "long_string", "continue_string"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Keywords that begin with END (ENDTIME in the first block of each header,
// END_DATE in the second) do not end a header: the pieces of choices 1, 3
// and 7 are cut where astropy finds the headers and the data.
TEST(RealFiles, KeywordsBeginningWithEndDoNotEndTheHeader) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  make_fits_fixture("end_keywords", dir / "t.fit");
  const std::string source = read_file(dir / "t.fit");
  const std::vector<HduOffsets> hdus = astropy_offsets(dir / "t.fit");
  ASSERT_EQ(hdus.size(), 2u);
  // The fixture is what it says: two-block headers, ENDTIME in the first
  // block of each and END_DATE in the second.
  for (const HduOffsets& hdu : hdus) {
    ASSERT_EQ(hdu.data - hdu.header, 5760u);
    const std::string header = source.substr(hdu.header, 5760);
    ASSERT_LT(header.find("ENDTIME ="), 2880u);
    ASSERT_GE(header.find("END_DATE="), 2880u);
    ASSERT_NE(header.find("END_DATE="), std::string::npos);
  }

  RunResult run =
      run_choices(choice_input(1, "t.fit") + choice_input(3, "t.fit") + "7\nt.fit\n\n ");
  EXPECT_EQ(run.output.find("Did not create file."), std::string::npos) << run.output;
  EXPECT_EQ(read_file(dir / "t.hdr"), source.substr(0, hdus[0].data));
  EXPECT_EQ(read_file(dir / "t.img"), source.substr(hdus[0].data));
  EXPECT_EQ(read_file(dir / "t.hdx"), source.substr(hdus[1].header, hdus[1].data - hdus[1].header));
  EXPECT_EQ(read_file(dir / "t.tab"), source.substr(hdus[1].data));
}

}  // namespace

// Files made by astropy taken apart and joined again by the real program,
// one menu session each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fits_oracles.h"
#include "test_support.h"

namespace {

size_t count_of(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs the answers and checks that each of the `choices` succeeded.
RunResult run_session(const std::string& input, size_t choices) {
  RunResult run = run_program({.input = input});
  EXPECT_EQ(count_of(run.output, "\nFile creation done."), choices) << run.output;
  EXPECT_EQ(count_of(run.output, "Did not create file."), 0u) << run.output;
  EXPECT_EQ(count_of(run.output, "ERROR"), 0u) << run.output;
  EXPECT_FALSE(file_exists("copycmnd.bat"));
  EXPECT_EQ(run.exit_status, 0);
  return run;
}

struct SplitJoinCase {
  const char* kind;
  int split;
  int join;
};

void PrintTo(const SplitJoinCase& c, std::ostream* os) {
  *os << c.kind << " by " << c.split << " and " << c.join;
}

class SplitJoinTest : public ::testing::TestWithParam<SplitJoinCase> {};

TEST_P(SplitJoinTest, GivesBackTheSourceByteForByte) {
  REQUIRE_FITS_ORACLES();
  const SplitJoinCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory("out");
  make_fits_fixture(c.kind, "t.fit");
  const std::string data = c.split == 7 ? "t.tab" : "t.imq";

  run_session(std::to_string(c.split) + "\nt.fit\n\n\n" + std::to_string(c.join) +
                  "\nt.hdr\nt.hdx\n" + data + "\nout/\n\n0\n",
              2);

  const std::string source = read_file("t.fit");
  EXPECT_EQ(read_file("out/t.fit"), source);
  EXPECT_EQ(read_file("t.hdr") + read_file("t.hdx") + read_file(data), source);
  EXPECT_EQ(std::filesystem::file_size("t.hdr") % 2880, 0u);
  EXPECT_EQ(std::filesystem::file_size("t.hdx") % 2880, 0u);
  EXPECT_TRUE(astropy_opens("out/t.fit"));
  if (std::string(c.kind) == "bintable") {
    // The table's data hold what a text stream would have changed.
    const std::string table = read_file(data);
    EXPECT_NE(table.find("\r\n"), std::string::npos);
    EXPECT_NE(table.find('\x1a'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrip, SplitJoinTest,
    ::testing::Values(SplitJoinCase{"bintable", 7, 8}, SplitJoinCase{"bintable", 7, 10},
                      SplitJoinCase{"ascii_table", 7, 8}, SplitJoinCase{"compressed", 7, 8},
                      SplitJoinCase{"compressed", 9, 10}, SplitJoinCase{"compressed", 9, 8},
                      SplitJoinCase{"compressed_gzip", 7, 8},
                      SplitJoinCase{"compressed_gzip", 9, 10}, SplitJoinCase{"end_keywords", 7, 8},
                      SplitJoinCase{"compressed_marked", 9, 10},
                      SplitJoinCase{"compressed_marked", 9, 8},
                      SplitJoinCase{"compressed_marked", 7, 10}),
    [](const ::testing::TestParamInfo<SplitJoinCase>& info) {
      return std::string(info.param.kind) + "By" + std::to_string(info.param.split) + "And" +
             std::to_string(info.param.join);
    });

// An image extension is neither a table nor a compressed image: both
// splits refuse it, keep the .HDR they made, and say that they did not
// create the files.
TEST(RoundTrip, SplitsRefuseAnImageExtensionAndReportIt) {
  REQUIRE_FITS_ORACLES();
  for (const char* choice : {"7", "9"}) {
    SCOPED_TRACE(choice);
    TempDir dir;
    make_fits_fixture("image_extension", "t.fit");
    RunResult run = run_program({.input = std::string(choice) + "\nt.fit\n\n\n0\n"});
    const std::string& second_line = std::string(choice) == "7" ? TAB_NOT_SPLIT : IMQ_NOT_SPLIT;
    EXPECT_NE(run.output.find(NO_EXTENSION + second_line + NOT_DONE), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("File creation done."), std::string::npos) << run.output;
    EXPECT_EQ(read_file("t.hdr"), read_file("t.fit").substr(0, 2880));
    EXPECT_FALSE(file_exists("t.hdx"));
    EXPECT_FALSE(file_exists("t.tab"));
    EXPECT_FALSE(file_exists("t.imq"));
  }
}

class HeaderDataTest : public ::testing::TestWithParam<const char*> {};

// Choices 1 and 3 take the header and the rest; choice 6 joins them.
TEST_P(HeaderDataTest, HdrAndImgJoinBackToTheSource) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  std::filesystem::create_directory("out");
  make_fits_fixture(GetParam(), "t.fit");

  run_session("1\nt.fit\n\n\n3\nt.fit\n\n\n6\nt.hdr\nt.img\nout/\n\n0\n", 3);

  EXPECT_EQ(read_file("out/t.fit"), read_file("t.fit"));
}

// Choice 2 writes the header as text, choice 11 makes a header of it again,
// and the join with the data of choice 3 is a file the FITS tools accept
// with the source's data in the source's places.
TEST_P(HeaderDataTest, HeaderThroughTextJoinsIntoAValidFile) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  std::filesystem::create_directory("out");
  make_fits_fixture(GetParam(), "t.fit");

  run_session("2\nt.fit\n\n\n11\nt.txt\n\n\n3\nt.fit\n\n\n6\nt.hdr\nt.img\nout/\n\n0\n", 4);

  EXPECT_TRUE(astropy_opens("out/t.fit"));
  EXPECT_TRUE(fitsverify_passes("out/t.fit"));
  const std::string source = read_file("t.fit");
  const std::string joined = read_file("out/t.fit");
  const size_t header = std::filesystem::file_size("t.hdr");
  ASSERT_EQ(joined.size(), source.size());
  EXPECT_EQ(joined.substr(header), source.substr(header));
}

INSTANTIATE_TEST_SUITE_P(RoundTrip, HeaderDataTest,
                         ::testing::Values("image_multiblock", "image_with_extensions", "bintable",
                                           "ascii_table", "compressed"));

}  // namespace

// Choices 1 to 5 and 11 on FITS files written by a real FITS library, judged
// by astropy and fitsverify.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "extraction_dialogue.h"
#include "fits_oracles.h"
#include "test_support.h"

namespace {

// Where astropy says the primary data begin: the primary header's extent.
size_t astropy_primary_data_offset(const std::string& path) {
  int out[2];
  if (::pipe(out) != 0) return 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl("/usr/bin/python3", "/usr/bin/python3", "-c",
            "import sys\nfrom astropy.io import fits\n"
            "with fits.open(sys.argv[1]) as h: print(h.fileinfo(0)['datLoc'])",
            path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? std::stoul(text) : 0;
}

bool eightieth_columns_blank(const std::string& header) {
  for (size_t at = 79; at < header.size(); at += 80) {
    if (header[at] != ' ') return false;
  }
  return true;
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
  EXPECT_EQ(run.output,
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
  EXPECT_EQ(read_file(dir / "pi/spect008.txt").size(), extent / 80 * 81);

  // The header made from the text, joined with the data.
  const std::string rebuilt = read_file(dir / "re/spect008.hdr");
  write_file(dir / "joined.fit", rebuilt + read_file(dir / "pi/spect008.img"));
  EXPECT_TRUE(astropy_opens(dir / "joined.fit"));
  EXPECT_TRUE(fitsverify_passes(dir / "joined.fit"));
  ASSERT_TRUE(eightieth_columns_blank(header));
  EXPECT_EQ(rebuilt, header);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealFiles,
                         testing::Values("image_multiblock", "image_with_extensions", "bintable"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

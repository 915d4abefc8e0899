// Choices 3, 4 and 5: everything after the primary header as a data file,
// through the real program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <ostream>
#include <string>

#include "console/command_interpreter.h"
#include "console/dialogue.h"
#include "console/front_end.h"
#include "extraction_dialogue.h"
#include "ops/operations.h"
#include "test_support.h"

namespace {

// Checks three menu choices that share one job, copying the data behind a FITS header, by
// comparing both the exact screen text and the bytes left on disk. The tests that go through the
// program put a source in a temporary directory, feed typed answers to a single run and match its
// output against a transcript built from the prompts. Parameterized suites cover header and data
// layouts, refusals before the copy, and writes cut short by a file-size limit. The last test
// calls the creating functions directly, so it has to reset the shared creation_failed itself.
struct DataChoice {
  int choice;
  const char* extension;
  // A reference, not a copy: the prompt it is bound to must outlive the table.
  const std::string& dir_prompt;
};

// Keep these in choice order without gaps, because other tests look an entry up by choice - 3:
// choice 5 gives index 2, the dat entry.
const DataChoice DATA_CHOICES[] = {
    {3, "img", IMG_DIR_PROMPT}, {4, "ibg", IBG_DIR_PROMPT}, {5, "dat", DAT_DIR_PROMPT}};

// The transcript of a data choice: the copy is announced before it starts.
std::string data_transcript(const DataChoice& c, const std::string& directory,
                            const std::string& after, bool done) {
  // COPY_STARTED is put in front of whatever follows, so a case in which the copy never starts has
  // to build its transcript with choice_transcript instead.
  return choice_transcript(FITS_PROMPT, c.dir_prompt, directory, COPY_STARTED + after, done);
}

struct ContentCase {
  const char* name;
  std::string source;
  // Counted in whole 2880-byte blocks, since a header is padded to a block boundary. For example,
  // 400 cards of 80 bytes take 32000 bytes, a little over 11 blocks, so the data begin after 12
  // blocks, at 34560.
  size_t data_offset;  // where the data begin in the source
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. It keeps failure messages to the case name instead of a dump of the object's bytes.
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class DataExtraction : public testing::TestWithParam<ContentCase> {};

TEST_P(DataExtraction, EachChoiceWritesTheSameBytesUnderItsOwnName) {
  const ContentCase& c = GetParam();
  TempDir dir;
  write_file(dir / "spect008.fit", c.source);
  // All three choices run one after another in the same process, so anything left over from one
  // choice would show up in the next one's text or file.
  RunResult run = run_choices(choice_input(3, "spect008.fit") + choice_input(4, "spect008.fit") +
                              choice_input(5, "spect008.fit"));
  EXPECT_EQ(run.output, run_transcript({data_transcript(DATA_CHOICES[0], "", "", true),
                                        data_transcript(DATA_CHOICES[1], "", "", true),
                                        data_transcript(DATA_CHOICES[2], "", "", true)}));
  // substr throws when the offset lies past the end of the string. The short source has only 403
  // bytes against an offset of 2880, so it needs this branch, and the expected output is an empty
  // file.
  const std::string expected =
      c.data_offset < c.source.size() ? c.source.substr(c.data_offset) : std::string();
  for (const DataChoice& choice : DATA_CHOICES) {
    const std::string output = dir / ("spect008." + std::string(choice.extension));
    ASSERT_TRUE(file_exists(output)) << output;
    EXPECT_EQ(read_file(output), expected) << output;
  }
  // Checked after all three copies, since the source must come through each of them unchanged.
  EXPECT_EQ(read_file(dir / "spect008.fit"), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataExtraction,
    testing::Values(
        ContentCase{"OneHeaderBlockTwoDataBlocks", ONE_BLOCK + pattern_bytes(5760), 2880},
        ContentCase{"HeaderOnly", ONE_BLOCK, 2880},
        ContentCase{"TwoBlockHeader",
                    filler_cards(36) + header_of({"END"}) + pattern_bytes(2880, 1), 5760},
        // No length limit: the data begin after END's block, however far.
        ContentCase{"HeaderPastTenBlocks", long_header(400) + pattern_bytes(2880, 2), 34560},
        ContentCase{"HeaderOfAThousandCards", long_header(1200) + pattern_bytes(2880, 2),
                    34 * 2880},
        ContentCase{"ShortSourceEndingInAnEndPiece", filler_cards(5) + "END", 2880},
        // Many copy pieces and more than the stream's buffer, with a
        // ragged end; every byte value, CR LF and 0x1A among them.
        ContentCase{"LargeData", ONE_BLOCK + pattern_bytes(300001, 3), 2880},
        ContentCase{"DataNotInWholeBlocks", ONE_BLOCK + pattern_bytes(7881, 4), 2880}),
    [](const testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

TEST(DataExtraction, ReadOnlySourceIsAcceptedByAllThree) {
  // Only root can switch to another user for the run, and root itself ignores the permission bits
  // that this test depends on.
  SKIP_UNLESS_ROOT();
  TempDir dir;
  const std::string source = ONE_BLOCK + pattern_bytes(5000);
  write_file(dir / "spect008.fit", source);
  // With no write permission left for anyone, a program that opened its source for both reading
  // and writing would be refused here.
  ASSERT_EQ(::chmod((dir / "spect008.fit").c_str(), 0444), 0);
  RunResult run = run_choices(choice_input(3, "spect008.fit") + choice_input(4, "spect008.fit") +
                                  choice_input(5, "spect008.fit"),
                              {.as_nobody = true});
  EXPECT_EQ(run.output, run_transcript({data_transcript(DATA_CHOICES[0], "", "", true),
                                        data_transcript(DATA_CHOICES[1], "", "", true),
                                        data_transcript(DATA_CHOICES[2], "", "", true)}));
  for (const char* name : {"spect008.img", "spect008.ibg", "spect008.dat"}) {
    EXPECT_EQ(read_file(dir / name), source.substr(2880)) << name;
  }
  EXPECT_EQ(read_file(dir / "spect008.fit"), source);
}

TEST(DataExtraction, OutputGoesToTheDirectoryAnswered) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  const std::string source = ONE_BLOCK + pattern_bytes(100);
  write_file(dir / "spect008.fit", source);
  // The answer ends in a single backslash, which must act as a directory separator: the file is
  // looked for below as out/spect008.ibg, while the transcript keeps the answer as typed.
  RunResult run = run_choices(choice_input(4, "spect008.fit", "out\\"));
  EXPECT_EQ(run.output, run_transcript({data_transcript(DATA_CHOICES[1], "out\\", "", true)}));
  EXPECT_EQ(read_file(dir / "out/spect008.ibg"), source.substr(2880));
}

TEST(DataExtraction, MissingSourceIsCantOpenWithTheNameAsTyped) {
  TempDir dir;
  // Written out by hand because the source is refused right after its name is given. The directory
  // prompt never appears, so there must be no answer for it in the input.
  RunResult run = run_choices("3\nnosuch.fit\n \n4\nnosuch.fit\n \n5\nnosuch.fit\n \n");
  const std::string refused = FITS_PROMPT + "Can't open nosuch.fit\n" + NOT_DONE;
  EXPECT_EQ(run.output, run_transcript({refused, refused, refused}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct RefusalCase {
  const char* name;
  int choice;
  std::string source_name;
  std::string directory;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DataExtractionRefuses : public testing::TestWithParam<RefusalCase> {};

// Refused before the scan: no progress lines, and every file as it was.
TEST_P(DataExtractionRefuses, SaysCantOpenAndLeavesEveryFileAsItWas) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  // The same bytes go into all four files, so one comparison at the end detects a change to any of
  // them, whichever file the case uses as its source.
  const std::string source = ONE_BLOCK + pattern_bytes(3000);
  // FITS files under the output names: choice 3 of spect008.img with Enter
  // would write spect008.img itself.
  for (const char* name : {"spect008.fit", "spect008.img", "spect008.ibg", "spect008.dat"}) {
    write_file(dir / name, source);
  }
  std::filesystem::create_directory(dir / "linked");
  for (const char* ext : {"img", "ibg", "dat"}) {
    // The link target is relative to the linked directory, so it leads back to the top-level
    // spect008.fit. Comparing path names would miss that source and output are one file, and
    // opening the output for writing would then truncate the source.
    std::filesystem::create_symlink("../spect008.fit",
                                    dir / ("linked/spect008." + std::string(ext)));
  }
  RunResult run = run_choices(choice_input(c.choice, c.source_name, c.directory));
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, DATA_CHOICES[c.choice - 3].dir_prompt,
                                              c.directory, c.message, false)}));
  for (const char* name : {"spect008.fit", "spect008.img", "spect008.ibg", "spect008.dat"}) {
    EXPECT_EQ(read_file(dir / name), source) << name;
  }
  // A missing directory is an error to report, not something to create.
  EXPECT_FALSE(file_exists(dir / "nosuch"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataExtractionRefuses,
    testing::Values(
        RefusalCase{"ImgOutputIsTheSource", 3, "spect008.img", "", "Can't open spect008.img\n"},
        RefusalCase{"IbgOutputIsTheSource", 4, "spect008.ibg", "", "Can't open spect008.ibg\n"},
        RefusalCase{"DatOutputIsTheSource", 5, "spect008.dat", "", "Can't open spect008.dat\n"},
        RefusalCase{"OutputIsTheSourceByAnotherPath", 3, "spect008.img", "./",
                    "Can't open ./spect008.img\n"},
        RefusalCase{"OutputIsTheSourceThroughALink", 5, "spect008.fit", "linked",
                    "Can't open linked/spect008.dat\n"},
        RefusalCase{"ImgMissingDirectory", 3, "spect008.fit", "nosuch",
                    "Can't open nosuch/spect008.img\n"},
        RefusalCase{"IbgMissingDirectory", 4, "spect008.fit", "nosuch\\",
                    "Can't open nosuch\\spect008.ibg\n"},
        RefusalCase{"DatMissingDirectory", 5, "spect008.fit", "nosuch",
                    "Can't open nosuch/spect008.dat\n"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Nothing is announced or copied when the header can't be read.
TEST(DataExtraction, ReadErrorIsCantReadAndLeavesNoOutput) {
  // The test needs a source that opens but fails on its first read. On Linux, offset 0 of
  // /proc/self/mem is normally unmapped memory, which gives that; where it doesn't, the expected
  // message would not appear.
  if (!proc_mem_read_fails()) GTEST_SKIP() << "no source with failing reads here";
  TempDir dir;
  RunResult run =
      run_choices(choice_input(3, "/proc/self/mem") + choice_input(4, "/proc/self/mem") +
                  choice_input(5, "/proc/self/mem"));
  const std::string message = "Can't read /proc/self/mem\n";
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, IMG_DIR_PROMPT, "", message, false),
                            choice_transcript(FITS_PROMPT, IBG_DIR_PROMPT, "", message, false),
                            choice_transcript(FITS_PROMPT, DAT_DIR_PROMPT, "", message, false)}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct FullDeviceCase {
  const char* name;
  int choice;
  // In bytes, against 20000 bytes of data. The third case allows 2 * 7880 + 100 = 15860 bytes, so
  // the failure comes well into the copy, and the last one allows 19999, so only the final byte is
  // refused.
  long file_size_limit;
};

void PrintTo(const FullDeviceCase& c, std::ostream* os) { *os << c.name; }

class DataExtractionFullDevice : public testing::TestWithParam<FullDeviceCase> {};

TEST_P(DataExtractionFullDevice, SaysCantWriteAndLeavesNoOutput) {
  const FullDeviceCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir / "ou");
  const std::string source = ONE_BLOCK + pattern_bytes(20000, 5);
  // At 22880 bytes the source is larger than every limit used here. It can be written because the
  // limit is applied only to the run of the program.
  write_file(dir / "spect008.fit", source);
  const DataChoice& choice = DATA_CHOICES[c.choice - 3];
  // Serves both as the path shown in the message and, joined to the temporary directory, as the
  // file to look for.
  const std::string output = "ou/spect008." + std::string(choice.extension);
  RunResult run = run_choices(choice_input(c.choice, "spect008.fit", "ou"),
                              {.file_size_limit = c.file_size_limit});
  // Unlike a refusal, this failure comes after the progress lines, because the copy has already
  // begun when the write fails.
  EXPECT_EQ(run.output,
            run_transcript({data_transcript(choice, "ou", "Can't write " + output + "\n", false)}));
  // The partial file must be removed, even when all but one byte had been written.
  EXPECT_FALSE(file_exists(dir / output));
  EXPECT_EQ(read_file(dir / "spect008.fit"), source);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataExtractionFullDevice,
                         testing::Values(FullDeviceCase{"ImgNothingFits", 3, 0},
                                         FullDeviceCase{"IbgPartOfTheFirstPieceFits", 4, 1000},
                                         FullDeviceCase{"DatSomePiecesFit", 5, 2 * 7880 + 100},
                                         FullDeviceCase{"ImgAllButTheLastByteFits", 3, 20000 - 1}),
                         [](const testing::TestParamInfo<FullDeviceCase>& info) {
                           return info.param.name;
                         });

TEST(DataExtraction, OutputThatJustFitsIsDone) {
  TempDir dir;
  const std::string source = ONE_BLOCK + pattern_bytes(20000, 6);
  write_file(dir / "spect008.fit", source);
  // The limit equals the data size exactly, the other side of the boundary from the 19999 case.
  // The 2880 header bytes don't count, as they are never written to the output.
  RunResult run = run_choices(choice_input(3, "spect008.fit"), {.file_size_limit = 20000});
  EXPECT_EQ(run.output, run_transcript({data_transcript(DATA_CHOICES[0], "", "", true)}));
  EXPECT_EQ(read_file(dir / "spect008.img"), source.substr(2880));
}

TEST(DataExtraction, HeaderOnlyIsDoneEvenWhereNothingCanBeWritten) {
  TempDir dir;
  write_file(dir / "spect008.fit", ONE_BLOCK);
  // With no data there is nothing to write, so even a limit of zero must not turn the choice into
  // a failure.
  RunResult run = run_choices(choice_input(5, "spect008.fit"), {.file_size_limit = 0});
  EXPECT_EQ(run.output, run_transcript({data_transcript(DATA_CHOICES[2], "", "", true)}));
  // An empty output still has to be created, so its existence is checked apart from its contents.
  EXPECT_TRUE(file_exists(dir / "spect008.dat"));
  EXPECT_EQ(read_file(dir / "spect008.dat"), "");
}

// On a terminal the screen is cleared after the dialogue and before the two
// progress lines.
TEST(DataExtraction, ClearsTheScreenThenShowsProgressBeforeTheCopy) {
  TempDir dir;
  write_file(dir / "spect008.fit", ONE_BLOCK + pattern_bytes(10));
  for (const DataChoice& c : DATA_CHOICES) {
    // Only the source name and Enter for the directory are scripted. The menu is bypassed, so
    // there is no choice number before them.
    ScriptedSession scripted("spect008.fit\n\n", true);
    // This value is shared by the three functions, so it is cleared before each call to keep one
    // pass from deciding the check of the next.
    creation_failed = 0;
    (c.choice == 3 ? create_img : c.choice == 4 ? create_ibg : create_dat)(scripted.session);
    EXPECT_EQ(creation_failed, 0);
    // The carriage return is the echo of Enter at the directory prompt. The escape sequences after
    // it move the cursor home and erase the display, so they must come after the prompts and
    // before COPY_STARTED, or the progress lines would be wiped.
    EXPECT_EQ(scripted.terminal.output(),
              FITS_PROMPT + c.dir_prompt + "\r" + "\x1b[H\x1b[2J" + COPY_STARTED);
  }
}

}  // namespace

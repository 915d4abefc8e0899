// Choices 1 (.HDR, byte for byte) and 2 (.TXT, one card per line), through
// the real program.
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

struct ContentCase {
  const char* name;
  std::string source;
  // Counts whole 2880-byte blocks up to and including the one that holds END, so END as card 37
  // gives 5760. Only a source that stops sooner has another count: 10 filler cards, END and 7 more
  // bytes give 11 * 80 + 7 = 887.
  size_t header_bytes;  // how many leading bytes of the source are the header
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is reported by
// its name and not by a dump of its kilobytes of source.
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

// Only the TEST_P below uses this fixture. The plain TESTs named HeaderExtraction derive from
// testing::Test and have no GetParam; the "Cases/" prefix keeps the two suites apart. A TEST and a
// TEST_P with the same suite and test name would still clash, since both macros build the same
// class name.
class HeaderExtraction : public testing::TestWithParam<ContentCase> {};

TEST_P(HeaderExtraction, WritesTheHeaderAsHdrAndAsTxt) {
  const ContentCase& c = GetParam();
  // The relative names in the scripted answers are looked up in this directory, so it has to stand
  // before run_choices is called.
  TempDir dir;
  write_file(dir / "spect008.fit", c.source);
  // Both choices run in one session on the same source, so the second also shows that the first
  // left the source and the dialogue fit for another operation.
  RunResult run = run_choices(choice_input(1, "spect008.fit") + choice_input(2, "spect008.fit"));
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, HDR_DIR_PROMPT, "", "", true),
                            choice_transcript(FITS_PROMPT, TXT_DIR_PROMPT, "", "", true)}));
  // The expected header is cut from the source itself, so nothing of the data after it, such as
  // the pattern bytes, may reach either output.
  const std::string header = c.source.substr(0, c.header_bytes);
  EXPECT_EQ(read_file(dir / "spect008.hdr"), header);
  EXPECT_EQ(read_file(dir / "spect008.txt"), as_txt(header));
  EXPECT_EQ(read_file(dir / "spect008.fit"), c.source);
}

// Sizes follow from 36 cards to a block: 400 cards need 12 blocks (34560 bytes) and 1200 need 34.
// In KeywordsBeginningWithEnd, END is card 44, so 5760 - 44 * 80 = 2240 blanks fill its block
// before the data begins. The names returned by the lambda become test names, so they must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderExtraction,
    testing::Values(
        ContentCase{"OneBlockHeaderAndData", ONE_BLOCK + pattern_bytes(5760), 2880},
        ContentCase{"HeaderOnly", ONE_BLOCK, 2880},
        ContentCase{"EndAsThirtySeventhCard",
                    filler_cards(36) + header_of({"END"}) + pattern_bytes(100), 5760},
        // No length limit: the header runs to END's block, however far.
        ContentCase{"HeaderPastTenBlocks", long_header(400) + pattern_bytes(3000), 34560},
        ContentCase{"HeaderOfAThousandCards", long_header(1200) + pattern_bytes(3000), 34 * 2880},
        // A source that ends inside END's block gives what there is of it.
        ContentCase{"SourceEndsInsideEndsBlock", filler_cards(10) + card("END") + "KEY = 5", 887},
        // ENDTIME in block 1 and END_DATE in block 2 are not the END card.
        ContentCase{"KeywordsBeginningWithEnd",
                    card("SIMPLE  =                    T") + card("ENDTIME = '23:59:59'") +
                        filler_cards(40) + card("END_DATE= '2026-12-22'") + card("END") +
                        std::string(2880 * 2 - 44 * 80, ' ') + pattern_bytes(3000),
                    5760},
        // Printable 80th columns (a closing quote, a letter) reach the .TXT.
        ContentCase{
            "CardsEndingInColumn80",
            header_of({"SIMPLE  =                    T", "LONGSTR = '" + std::string(68, 'x') + "'",
                       std::string(79, 'A') + "B", std::string(79, 'C') + "~", "END"}) +
                pattern_bytes(100),
            2880},
        // Read as binary: a lone CR, a CR LF pair and a 0x1A inside cards
        // reach both outputs, and the END card after them is found.
        ContentCase{"CardsHoldingCrLfAndCtrlZ",
                    header_of({"SIMPLE  =                    T", "COMMENT a\rb", "COMMENT c\r\nd",
                               "COMMENT e\x1a"
                               "f",
                               "END"}) +
                        pattern_bytes(2880),
                    2880}),
    [](const testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

// Checks the line layout by offsets, without as_txt: 79 characters and CR LF for each card, 36 *
// 81 = 2916 bytes in all.
TEST(HeaderExtraction, TxtOfOneBlockIsThirtySixLinesOf81Bytes) {
  TempDir dir;
  write_file(dir / "spect008.fit", ONE_BLOCK + pattern_bytes(2880));
  run_choices(choice_input(2, "spect008.fit"));
  const std::string txt = read_file(dir / "spect008.txt");
  // Has to be an ASSERT: with a shorter text the substr calls below could start past the end and
  // throw.
  ASSERT_EQ(txt.size(), 36u * 81u);
  for (size_t i = 0; i < 36; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(txt.substr(i * 81, 79), ONE_BLOCK.substr(i * 80, 79));
    EXPECT_EQ(txt.substr(i * 81 + 79, 2), "\r\n");
  }
}

// A card whose 80th byte is not a blank gives a line of 80 characters, so
// that the text gives the card back; a blank, an LF or a 0x1A in that place
// gives one of 79, as every other card does.
TEST(HeaderExtraction, TxtLineKeepsAn80thColumnThatIsNotABlank) {
  TempDir dir;
  // 11 characters, 68 x's and the closing quote make exactly 80, which puts the quote in the last
  // column.
  const std::string quoted = "LONGSTR = '" + std::string(68, 'x') + "'";
  // The NUL is built with std::string(1, '\0') because a "\0" literal would be appended as an
  // empty string, leaving the card one byte short.
  const std::string header = header_of(
      {"SIMPLE  =                    T", quoted, std::string(79, 'D') + "!",
       std::string(79, 'E') + "\t", std::string(79, 'F') + "\x7f", std::string(79, 'G') + " ",
       std::string(79, 'H') + "\xe9", std::string(79, 'I') + std::string(1, '\0'),
       std::string(79, 'J') + "\x1a", "END"});
  write_file(dir / "spect008.fit", header);
  run_choices(choice_input(2, "spect008.fit"));
  // Spelled out line by line, so the rule for column 80 is checked without relying on as_txt.
  // Cards G (blank) and J (0x1A) lose their last byte; the tab, 0x7F, 0xE9 and NUL are kept.
  std::string expected = card("SIMPLE  =                    T").substr(0, 79) + "\r\n" + quoted +
                         "\r\n" + std::string(79, 'D') + "!\r\n" + std::string(79, 'E') + "\t\r\n" +
                         std::string(79, 'F') + "\x7f\r\n" + std::string(79, 'G') + "\r\n" +
                         std::string(79, 'H') + "\xe9\r\n" + std::string(79, 'I') +
                         std::string(1, '\0') + "\r\n" + std::string(79, 'J') + "\r\n" +
                         card("END").substr(0, 79) + "\r\n";
  // Ten cards are given above, so the blank padding cards 10 to 35 complete the block.
  for (int i = 10; i < 36; ++i) expected += std::string(79, ' ') + "\r\n";
  EXPECT_EQ(read_file(dir / "spect008.txt"), expected);
}

TEST(HeaderExtraction, OutputGoesToTheDirectoryAnswered) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  write_file(dir / "spect008.fit", ONE_BLOCK + pattern_bytes(100));
  // The directory is answered once bare and once with a trailing backslash. Both must lead to the
  // same place, while the transcript shows each answer as typed.
  RunResult run = run_choices(choice_input(1, "spect008.fit", "out") +
                              choice_input(2, "spect008.fit", "out\\"));
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, HDR_DIR_PROMPT, "out", "", true),
                            choice_transcript(FITS_PROMPT, TXT_DIR_PROMPT, "out\\", "", true)}));
  EXPECT_EQ(read_file(dir / "out/spect008.hdr"), ONE_BLOCK);
  EXPECT_EQ(read_file(dir / "out/spect008.txt"), as_txt(ONE_BLOCK));
}

TEST(HeaderExtraction, ReadOnlySourceIsAcceptedByBoth) {
  SKIP_UNLESS_ROOT();
  TempDir dir;
  const std::string source = ONE_BLOCK + pattern_bytes(500);
  write_file(dir / "spect008.fit", source);
  ASSERT_EQ(::chmod((dir / "spect008.fit").c_str(), 0444), 0);
  // Root is not held back by mode 0444, so the run has to drop to an unprivileged user; only then
  // would opening the source for writing fail.
  RunResult run = run_choices(choice_input(1, "spect008.fit") + choice_input(2, "spect008.fit"),
                              {.as_nobody = true});
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, HDR_DIR_PROMPT, "", "", true),
                            choice_transcript(FITS_PROMPT, TXT_DIR_PROMPT, "", "", true)}));
  EXPECT_EQ(read_file(dir / "spect008.hdr"), ONE_BLOCK);
  EXPECT_EQ(read_file(dir / "spect008.txt"), as_txt(ONE_BLOCK));
  EXPECT_EQ(read_file(dir / "spect008.fit"), source);
}

struct RefusalCase {
  const char* name;
  int choice;
  std::string source_name;
  std::string directory;
  // The two choices word this differently: choice 1 names the bare output file, choice 2 puts the
  // directory in front as it was typed, adding a slash only where no separator was given.
  std::string message;  // what the operation prints
  std::string unmade;   // a file that must not exist afterwards ("" for none)
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class HeaderExtractionRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(HeaderExtractionRefuses, SaysWhyAndDidNotCreateFile) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  const std::string source = ONE_BLOCK + pattern_bytes(300);
  write_file(dir / "spect008.fit", source);
  // These also serve as sources: with spect008.hdr as the source and an empty directory answer,
  // the output of choice 1 would be the source itself. In the missing directory cases they show
  // that nothing is written to the current directory instead.
  write_file(dir / "spect008.hdr", source);  // FITS files under the output names
  write_file(dir / "spect008.txt", source);
  std::filesystem::create_directory(dir / "linked");
  // A relative link target is resolved from the link's own directory, so both links lead back to
  // the source. An output opened through one of them with truncation would destroy the source
  // being read.
  std::filesystem::create_symlink("../spect008.fit", dir / "linked/spect008.hdr");
  std::filesystem::create_symlink("../spect008.fit", dir / "linked/spect008.txt");
  RunResult run = run_choices(choice_input(c.choice, c.source_name, c.directory));
  EXPECT_EQ(run.output, run_transcript({choice_transcript(
                            FITS_PROMPT, c.choice == 1 ? HDR_DIR_PROMPT : TXT_DIR_PROMPT,
                            c.directory, c.message, false)}));
  for (const char* name : {"spect008.fit", "spect008.hdr", "spect008.txt"}) {
    EXPECT_EQ(read_file(dir / name), source) << name;
  }
  // An empty name has to be skipped, because dir / "" is the temporary directory itself, which
  // does exist.
  if (!c.unmade.empty()) {
    EXPECT_FALSE(file_exists(dir / c.unmade));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderExtractionRefuses,
    testing::Values(
        RefusalCase{"HdrMissingDirectory", 1, "spect008.fit", "nosuch", "Can't open spect008.hdr\n",
                    "nosuch"},
        RefusalCase{"TxtMissingDirectory", 2, "spect008.fit", "nosuch",
                    "Can't open nosuch/spect008.txt\n", "nosuch"},
        RefusalCase{"TxtMissingDirectoryAsTyped", 2, "spect008.fit", "nosuch\\",
                    "Can't open nosuch\\spect008.txt\n", "nosuch"},
        RefusalCase{"HdrOutputIsTheSource", 1, "spect008.hdr", "", "Can't open spect008.hdr\n", ""},
        RefusalCase{"TxtOutputIsTheSource", 2, "spect008.txt", "", "Can't open spect008.txt\n", ""},
        RefusalCase{"HdrOutputIsTheSourceThroughALink", 1, "spect008.fit", "linked",
                    "Can't open spect008.hdr\n", ""},
        RefusalCase{"TxtOutputIsTheSourceThroughALink", 2, "spect008.fit", "linked",
                    "Can't open linked/spect008.txt\n", ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A source that can't be opened ends the operation before the directory
// prompt.
TEST(HeaderExtraction, MissingSourceIsCantOpenWithTheNameAsTyped) {
  TempDir dir;
  // Written out by hand with no answer for the directory: that prompt never comes, and a spare
  // answer would be taken by whatever reads next. The second name shows that a drive prefix stays
  // in the message.
  RunResult run = run_choices("1\nnosuch.fit\n \n2\nb:nosuch.fit\n \n");
  EXPECT_EQ(run.output, run_transcript({FITS_PROMPT + "Can't open nosuch.fit\n" + NOT_DONE,
                                        FITS_PROMPT + "Can't open b:nosuch.fit\n" + NOT_DONE}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// On Linux /proc/self/mem can be opened, but a read at offset 0 fails because nothing is mapped
// there. The operation therefore gets past the directory prompt and fails only while reading,
// which calls for a different message from a failed open.
TEST(HeaderExtraction, ReadErrorIsCantReadAndLeavesNoOutput) {
  if (!proc_mem_read_fails()) GTEST_SKIP() << "no source with failing reads here";
  TempDir dir;
  RunResult run =
      run_choices(choice_input(1, "/proc/self/mem") + choice_input(2, "/proc/self/mem"));
  const std::string message = "Can't read /proc/self/mem\n";
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, HDR_DIR_PROMPT, "", message, false),
                            choice_transcript(FITS_PROMPT, TXT_DIR_PROMPT, "", message, false)}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct FullDeviceCase {
  const char* name;
  int choice;
  std::string source;
  // Largest size in bytes that a file written during the run may reach. The source is written
  // before the run, so it may be larger than this.
  long file_size_limit;
};

void PrintTo(const FullDeviceCase& c, std::ostream* os) { *os << c.name; }

class HeaderExtractionFullDevice : public testing::TestWithParam<FullDeviceCase> {};

TEST_P(HeaderExtractionFullDevice, SaysCantWriteAndLeavesNoOutput) {
  const FullDeviceCase& c = GetParam();
  TempDir dir;
  write_file(dir / "spect008.fit", c.source);
  std::filesystem::create_directory(dir / "ou");
  RunResult run = run_choices(choice_input(c.choice, "spect008.fit", "ou"),
                              {.file_size_limit = c.file_size_limit});
  const bool hdr = c.choice == 1;
  const std::string message = hdr ? "Can't write spect008.hdr\n" : "Can't write ou/spect008.txt\n";
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, hdr ? HDR_DIR_PROMPT : TXT_DIR_PROMPT,
                                              "ou", message, false)}));
  // A partly written output must be removed as well, as when 1000 of 2880 bytes fit.
  EXPECT_FALSE(file_exists(dir / (hdr ? "ou/spect008.hdr" : "ou/spect008.txt")));
  EXPECT_EQ(read_file(dir / "spect008.fit"), c.source);
}

// Limits of 0, 1000 and 2880 bytes stop the output at its start, inside a card (12 cards are 960
// bytes) and exactly between two blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderExtractionFullDevice,
    testing::Values(FullDeviceCase{"HdrNothingFits", 1, ONE_BLOCK, 0},
                    FullDeviceCase{"HdrPartOfTheBlockFits", 1, ONE_BLOCK, 1000},
                    FullDeviceCase{"HdrOneOfTwoBlocksFits", 1,
                                   filler_cards(36) + header_of({"END"}), 2880},
                    FullDeviceCase{"TxtNothingFits", 2, ONE_BLOCK, 0},
                    // 36 lines of 81 bytes are 36 bytes more than a block.
                    FullDeviceCase{"TxtAllButTheLastLineEndsFit", 2, ONE_BLOCK, 2880}),
    [](const testing::TestParamInfo<FullDeviceCase>& info) { return info.param.name; });

// The counterpart of the full device cases: 36 * 81 = 2916 is the exact size of the text, and the
// 2880-byte header fits below it. The limit must not count against reading, as the source is 2980
// bytes long.
TEST(HeaderExtraction, OutputThatJustFitsIsDone) {
  TempDir dir;
  write_file(dir / "spect008.fit", ONE_BLOCK + pattern_bytes(100));
  RunResult run = run_choices(choice_input(1, "spect008.fit") + choice_input(2, "spect008.fit"),
                              {.file_size_limit = 36 * 81});
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, HDR_DIR_PROMPT, "", "", true),
                            choice_transcript(FITS_PROMPT, TXT_DIR_PROMPT, "", "", true)}));
  EXPECT_EQ(read_file(dir / "spect008.hdr"), ONE_BLOCK);
  EXPECT_EQ(read_file(dir / "spect008.txt"), as_txt(ONE_BLOCK));
}

// On a terminal: neither choice clears the screen or shows progress.
TEST(HeaderExtraction, NoScreenClearAndNoProgressLines) {
  TempDir dir;
  write_file(dir / "spect008.fit", ONE_BLOCK);
  // The operations are called directly in this process, so the output holds only what they print
  // themselves, with nothing from the menu around them.
  for (auto operation : {create_hdr, create_txt}) {
    ScriptedSession scripted("spect008.fit\n\n", true);
    // This flag is global and outlives an operation, so it is cleared before each call; otherwise
    // a failure left from earlier would be blamed on this one.
    creation_failed = 0;
    operation(scripted.session);
    EXPECT_EQ(creation_failed, 0);
    // Compares the whole output, so a clear sequence or progress line anywhere would fail the
    // test. Only the two prompts and a final CR may appear.
    EXPECT_EQ(scripted.terminal.output(),
              FITS_PROMPT + (operation == create_hdr ? HDR_DIR_PROMPT : TXT_DIR_PROMPT) + "\r");
  }
}

}  // namespace

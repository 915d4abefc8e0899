// Choice 11: a header text, one card per line, back into a .HDR of whole
// blocks, through the real program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <ostream>
#include <string>

#include "extraction_dialogue.h"
#include "test_support.h"

namespace {

// Cards padded with blank cards to the end of their last block.
std::string padded(std::string cards) {
  while (cards.size() % 2880 != 0) cards += std::string(80, ' ');
  return cards;
}

// n numbered lines, each ended by `line_end`, and the cards they stand for.
std::string numbered_lines(size_t n, const std::string& line_end) {
  std::string text;
  for (size_t i = 0; i < n; ++i)
    text += "LINE" + std::to_string(i) + " = " + std::to_string(i) + line_end;
  return text;
}
std::string numbered_cards(size_t n) {
  std::string cards;
  for (size_t i = 0; i < n; ++i)
    cards += card("LINE" + std::to_string(i) + " = " + std::to_string(i));
  return cards;
}

std::string repeated(const std::string& text, size_t n) {
  std::string all;
  for (size_t i = 0; i < n; ++i) all += text;
  return all;
}

const std::string SIMPLE = "SIMPLE  =                    T / a conforming file";
const std::string FULL_WIDTH = std::string(79, 'W');  // a line of 79 characters

struct TextCase {
  const char* name;
  std::string text;
  std::string hdr;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class HeaderFromText : public testing::TestWithParam<TextCase> {};

TEST_P(HeaderFromText, MakesOneCardPerLinePaddedToWholeBlocks) {
  const TextCase& c = GetParam();
  TempDir dir;
  write_file(dir / "spect008.txt", c.text);
  RunResult run = run_choices(choice_input(11, "spect008.txt"));
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, "", "", true)}));
  ASSERT_TRUE(file_exists(dir / "spect008.hdr"));
  EXPECT_EQ(read_file(dir / "spect008.hdr"), c.hdr);
  EXPECT_EQ(read_file(dir / "spect008.txt"), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFromText,
    testing::Values(
        TextCase{"CrLfLines", SIMPLE + "\r\n" + FULL_WIDTH + "\r\nEND\r\n",
                 header_of({SIMPLE, FULL_WIDTH, "END"})},
        TextCase{"LfOnlyLines", SIMPLE + "\n" + FULL_WIDTH + "\nEND\n",
                 header_of({SIMPLE, FULL_WIDTH, "END"})},
        TextCase{"MixedLineEnds", SIMPLE + "\n" + FULL_WIDTH + "\r\nEND\n",
                 header_of({SIMPLE, FULL_WIDTH, "END"})},
        TextCase{"LastLineWithoutLineEnd", SIMPLE + "\r\nEND", header_of({SIMPLE, "END"})},
        TextCase{"EmptyLinesAreBlankCards", "\r\n\r\nEND\r\n", header_of({"", "", "END"})},
        TextCase{"ThirtySixLinesFillOneBlock", numbered_lines(35, "\r\n") + "END\r\n",
                 numbered_cards(35) + card("END")},
        TextCase{"ThirtySevenLinesGiveTwoBlocks", numbered_lines(36, "\r\n") + "END\r\n",
                 padded(numbered_cards(36) + card("END"))},
        // Beyond what a 16-bit count of bytes holds.
        TextCase{"FourHundredLinesPadToAWholeBlock", numbered_lines(400, "\r\n") + "END\r\n",
                 padded(numbered_cards(400) + card("END"))},
        // A card holds 80 characters: the 80th of a line is kept; blanks
        // after it are not characters of the card.
        TextCase{"EightyCharacters", FULL_WIDTH + "X\r\nEND\r\n",
                 header_of({FULL_WIDTH + "X", "END"})},
        TextCase{"BlanksAfterTheEightiethAreDropped",
                 FULL_WIDTH + "X   \r\nEND" + std::string(90, ' ') + "\r\n",
                 header_of({FULL_WIDTH + "X", "END"})},
        TextCase{"LineOf80KeepsItsClosingQuote",
                 "LONGSTR = '" + std::string(68, 'x') + "'\r\nEND\r\n",
                 header_of({"LONGSTR = '" + std::string(68, 'x') + "'", "END"})},
        // Blank lines after the END line are the old padding: one card added
        // to a block's 36 lines still gives one block, END in it.
        TextCase{
            "BlankLinesAfterEndArePadding",
            SIMPLE + "\r\nCOMMENT added\r\nEND\r\n" + repeated(std::string(79, ' ') + "\r\n", 34),
            header_of({SIMPLE, "COMMENT added", "END"})},
        TextCase{"EmptyLinesAfterEndArePadding", SIMPLE + "\nEND\n" + repeated("\n", 60),
                 header_of({SIMPLE, "END"})},
        TextCase{"ShortBlankLinesAfterEndArePadding", SIMPLE + "\r\nEND\r\n  \r\n \r\n",
                 header_of({SIMPLE, "END"})},
        TextCase{"EndPadsItsOwnBlock",
                 numbered_lines(40, "\r\n") + "END\r\n" + repeated("\r\n", 67),
                 padded(numbered_cards(40) + card("END"))},
        // A line of 80 blanks, or more, is blank.
        TextCase{
            "LongBlankLinesAfterEndArePadding",
            SIMPLE + "\r\nEND\r\n" + std::string(80, ' ') + "\r\n" + std::string(99, ' ') + "\r\n",
            header_of({SIMPLE, "END"})},
        TextCase{"LowerCaseEndLine", SIMPLE + "\r\nend\r\n" + repeated("\r\n", 40),
                 header_of({SIMPLE, "end"})},
        TextCase{"EndLineWithTextAfterColumnEight",
                 SIMPLE + "\r\nEND      done\r\n" + repeated("\r\n", 40),
                 header_of({SIMPLE, "END      done"})},
        // Lines after END that are not blank stay where they are, and so do
        // the blank lines before them; only the trailing ones are padding.
        TextCase{"LinesAfterEndThatAreNotBlankAreKept",
                 SIMPLE + "\r\nEND\r\n\r\n\r\nCOMMENT late\r\n\r\n\r\n",
                 header_of({SIMPLE, "END", "", "", "COMMENT late"})},
        TextCase{"SecondEndLineIsKeptAsACard", SIMPLE + "\r\nEND\r\n\r\nEND\r\n\r\n",
                 header_of({SIMPLE, "END", "", "END"})},
        // The last line of END's block may still hold a card; blank lines
        // past it are padding.
        TextCase{"LineAtTheEndOfEndsBlockIsKept",
                 SIMPLE + "\r\nEND\r\n" + repeated("\r\n", 33) + "COMMENT last\r\n" +
                     repeated("\r\n", 50),
                 header_of({SIMPLE, "END"}).replace(35 * 80, 80, card("COMMENT last"))},
        TextCase{"EndInTheSecondBlock",
                 numbered_lines(40, "\r\n") + "END\r\n" + repeated("\r\n", 30) + "COMMENT late\r\n",
                 numbered_cards(40) + card("END") + repeated(card(""), 30) + card("COMMENT late")},
        TextCase{"CtrlZEndsTheData", SIMPLE + "\r\nEND\r\n\x1aLOST = 1\r\n",
                 header_of({SIMPLE, "END"})},
        TextCase{"LoneCrStaysInTheCard", "A\rB\r\nEND\r\n", header_of({"A\rB", "END"})}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// A text that would make no valid header is refused: the line that shows
// it, the flag set, nothing made, and an output that stood there kept.
struct InvalidCase {
  const char* name;
  std::string text;
  std::string message;
};

void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

class HeaderFromTextInvalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(HeaderFromTextInvalid, IsRefusedNamingTheLineAndNothingIsMade) {
  const InvalidCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir / "ou");
  write_file(dir / "spect008.txt", c.text);
  write_file(dir / "ou/spect008.hdr", "what stood there");
  RunResult run = run_choices(choice_input(11, "spect008.txt", "ou"));
  EXPECT_EQ(run.output, run_transcript({choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, "ou",
                                                          c.message + "\n", false)}));
  EXPECT_EQ(read_file(dir / "ou/spect008.hdr"), "what stood there");
  EXPECT_EQ(read_file(dir / "spect008.txt"), c.text);
}

// The text of a one-block header, as choice 2 writes it.
std::string one_block_text() {
  std::string text = SIMPLE + "\r\nEND\r\n";
  for (int i = 2; i < 36; ++i) text += std::string(79, ' ') + "\r\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFromTextInvalid,
    testing::Values(
        // A card appended to the text of a one-block header would begin the
        // data one block late.
        InvalidCase{"CardAppendedAfterThePadding", one_block_text() + "HISTORY x\r\n",
                    "Line 37 of spect008.txt is past the END card's block"},
        InvalidCase{"LineAfterBlankLinesPastTheBlock",
                    SIMPLE + "\r\nEND\r\n" + repeated("\r\n", 50) + "COMMENT late\r\n",
                    "Line 53 of spect008.txt is past the END card's block"},
        InvalidCase{"PastTheSecondBlock",
                    numbered_lines(40, "\r\n") + "END\r\n" + repeated("\r\n", 31) + "COMMENT late",
                    "Line 73 of spect008.txt is past the END card's block"},
        InvalidCase{"SecondEndPastTheBlock", one_block_text() + "END\r\n",
                    "Line 37 of spect008.txt is past the END card's block"},
        InvalidCase{"Empty", "", "There is no END line in spect008.txt"},
        InvalidCase{"EndLineDeleted", numbered_lines(36, "\r\n"),
                    "There is no END line in spect008.txt"},
        InvalidCase{"EndtimeIsNoEndLine", SIMPLE + "\r\nENDTIME = 1\r\n" + repeated("\r\n", 40),
                    "There is no END line in spect008.txt"},
        InvalidCase{"EndWithinTheFirstThreeCharactersOnly", SIMPLE + "\r\nEN\r\n",
                    "There is no END line in spect008.txt"},
        // 0x1A ends a DOS text: what follows it is not read.
        InvalidCase{"CtrlZBeforeTheEndLine",
                    SIMPLE + "\r\nEN\x1a"
                             "D\r\nEND\r\n",
                    "There is no END line in spect008.txt"},
        InvalidCase{"LineOf81Characters", FULL_WIDTH + "XY\r\nEND\r\n",
                    "Line 1 of spect008.txt is longer than 80 characters"},
        InvalidCase{"LongLineLater",
                    SIMPLE + "\r\n" + FULL_WIDTH + "X\r\n" + FULL_WIDTH + "X  Y\r\nEND\r\n",
                    "Line 3 of spect008.txt is longer than 80 characters"},
        InvalidCase{"LongLineAfterEnd", SIMPLE + "\r\nEND\r\n" + std::string(80, ' ') + "X\r\n",
                    "Line 3 of spect008.txt is longer than 80 characters"},
        InvalidCase{"LongLastLineWithoutLineEnd", SIMPLE + "\r\nEND\r\n" + std::string(200, 'L'),
                    "Line 3 of spect008.txt is longer than 80 characters"}),
    [](const testing::TestParamInfo<InvalidCase>& info) { return info.param.name; });

// The command line says the same, on standard error, and fails.
TEST(HeaderFromTextInvalid, OnTheCommandLine) {
  TempDir dir;
  write_file(dir / "z.txt", one_block_text() + "HISTORY x\r\n");
  CommandResult run = run_command({.args = {"txt2hdr", "z.txt"}, .directory = dir.path().string()});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "fitsparts: Line 37 of z.txt is past the END card's block\n");
  EXPECT_FALSE(file_exists(dir / "z.hdr"));
}

const std::string FITS_HEADER =
    header_of({"SIMPLE  =                    T / conforms to FITS standard",
               "BITPIX  =                   16 / array data type",
               "NAXIS   =                    2 / number of array dimensions",
               "NAXIS1  =                    4", "NAXIS2  =                    3",
               "OBJECT  = 'M31     '           / name", "HISTORY made for a round trip", "END"});

// Choice 2 then choice 11 gives back the header; so does the same text
// with its trailing blanks stripped, as an editor leaves it.
TEST(HeaderFromText, TxtOfChoiceTwoComesBackAsTheHeader) {
  TempDir dir;
  std::filesystem::create_directory(dir / "tx");
  write_file(dir / "spect008.fit", FITS_HEADER + pattern_bytes(24));
  RunResult run =
      run_choices(choice_input(2, "spect008.fit", "tx") + choice_input(11, "tx/spect008.txt"));
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(FITS_PROMPT, TXT_DIR_PROMPT, "tx", "", true),
                            choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, "", "", true)}));
  EXPECT_EQ(read_file(dir / "spect008.hdr"), FITS_HEADER);

  std::string stripped;
  const std::string txt = read_file(dir / "tx/spect008.txt");
  ASSERT_EQ(txt.size(), 36u * 81u);
  for (size_t at = 0; at < txt.size(); at += 81) {
    std::string line = txt.substr(at, 79);
    line.erase(line.find_last_not_of(' ') + 1);
    stripped += line + "\r\n";
  }
  write_file(dir / "edited.txt", stripped);
  run_choices(choice_input(11, "edited.txt"));
  EXPECT_EQ(read_file(dir / "edited.hdr"), FITS_HEADER);
}

// The text of choice 2 comes back as the header byte for byte whatever
// bytes its cards hold, tabs, NUL, CR and bytes above 0x7F among them and
// in every column, the 80th too; only LF and 0x1A, which end a line and a
// DOS text, are left out.
TEST(HeaderFromText, TxtOfChoiceTwoComesBackByteForByteWhateverItsCardsHold) {
  TempDir dir;
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != '\n' && b != 0x1a) bytes += static_cast<char>(b);
  }
  std::string header = card("SIMPLE  =                    T");
  for (size_t k = 0; k < bytes.size(); ++k) {
    std::string c = "COMMENT ";
    for (size_t i = 0; i < 71; ++i) c += bytes[(k * 71 + i) % bytes.size()];
    header += c + bytes[k];  // every byte in column 80 once
  }
  header += card("END") + card("XTENSION= 'after END, still in its block'");
  while (header.size() % 2880 != 0) header += card("");
  write_file(dir / "raw.fit", header + pattern_bytes(3000));
  std::filesystem::create_directory(dir / "re");

  RunResult run = run_choices(choice_input(2, "raw.fit") + choice_input(11, "raw.txt", "re"));
  EXPECT_EQ(run.output.find("Did not create file."), std::string::npos) << run.output;
  EXPECT_EQ(read_file(dir / "re/raw.hdr"), header);
}

TEST(HeaderFromText, ReadOnlySourceIsAccepted) {
  SKIP_UNLESS_ROOT();
  TempDir dir;
  write_file(dir / "spect008.txt", SIMPLE + "\r\nEND\r\n");
  ASSERT_EQ(::chmod((dir / "spect008.txt").c_str(), 0444), 0);
  RunResult run = run_choices(choice_input(11, "spect008.txt"), {.as_nobody = true});
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, "", "", true)}));
  EXPECT_EQ(read_file(dir / "spect008.hdr"), header_of({SIMPLE, "END"}));
}

TEST(HeaderFromText, MissingSourceIsCantOpenWithTheNameAsTyped) {
  TempDir dir;
  RunResult run = run_choices("11\nnosuch.txt\n \n");
  EXPECT_EQ(run.output, run_transcript({TXT_PROMPT + "Can't open nosuch.txt\n" + NOT_DONE}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(HeaderFromText, ReadErrorIsCantReadAndLeavesNoOutput) {
  if (!proc_mem_read_fails()) GTEST_SKIP() << "no source with failing reads here";
  TempDir dir;
  RunResult run = run_choices(choice_input(11, "/proc/self/mem"));
  EXPECT_EQ(run.output, run_transcript({choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, "",
                                                          "Can't read /proc/self/mem\n", false)}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct RefusalCase {
  const char* name;
  std::string source_name;
  std::string directory;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class HeaderFromTextRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(HeaderFromTextRefuses, SaysCantOpenWithTheFileNameAndLeavesTheSource) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  const std::string text = SIMPLE + "\r\nEND\r\n";
  write_file(dir / "spect008.txt", text);
  write_file(dir / "spect008.hdr", text);  // a text under the output name
  RunResult run = run_choices(choice_input(11, c.source_name, c.directory));
  EXPECT_EQ(run.output, run_transcript({choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, c.directory,
                                                          c.message, false)}));
  EXPECT_EQ(read_file(dir / "spect008.txt"), text);
  EXPECT_EQ(read_file(dir / "spect008.hdr"), text);
  EXPECT_FALSE(file_exists(dir / "nosuch"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFromTextRefuses,
    testing::Values(
        RefusalCase{"MissingDirectory", "spect008.txt", "nosuch", "Can't open spect008.hdr\n"},
        RefusalCase{"OutputIsTheSource", "spect008.hdr", "", "Can't open spect008.hdr\n"},
        RefusalCase{"OutputIsTheSourceByAnotherPath", "spect008.hdr", "./",
                    "Can't open spect008.hdr\n"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

class HeaderFromTextFullDevice : public testing::TestWithParam<long> {};

TEST_P(HeaderFromTextFullDevice, SaysCantWriteAndLeavesNoOutput) {
  TempDir dir;
  std::filesystem::create_directory(dir / "ou");
  const std::string text = numbered_lines(40, "\r\n") + "END\r\n";  // two blocks of cards
  write_file(dir / "spect008.txt", text);
  RunResult run =
      run_choices(choice_input(11, "spect008.txt", "ou"), {.file_size_limit = GetParam()});
  EXPECT_EQ(run.output, run_transcript({choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, "ou",
                                                          "Can't write spect008.hdr\n", false)}));
  EXPECT_FALSE(file_exists(dir / "ou/spect008.hdr"));
  EXPECT_EQ(read_file(dir / "spect008.txt"), text);
}

// Nothing, part of a card, the first block, all but the last padding byte.
INSTANTIATE_TEST_SUITE_P(Limits, HeaderFromTextFullDevice,
                         testing::Values(0L, 1000L, 2880L, 5759L));

TEST(HeaderFromText, OutputThatJustFitsIsDone) {
  TempDir dir;
  write_file(dir / "spect008.txt", numbered_lines(40, "\n") + "END\n");
  RunResult run = run_choices(choice_input(11, "spect008.txt"), {.file_size_limit = 5760});
  EXPECT_EQ(run.output,
            run_transcript({choice_transcript(TXT_PROMPT, HDR_DIR_PROMPT, "", "", true)}));
  EXPECT_EQ(read_file(dir / "spect008.hdr"), padded(numbered_cards(40) + card("END")));
}

}  // namespace

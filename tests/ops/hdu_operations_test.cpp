// The command line's operations on every HDU of a file, through the real
// program: list, the pieces of a chosen HDU, split and join of a manifest,
// and each fault a clear message, exit 1 and nothing made.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Builds small FITS files in memory from cards and patterned data, runs the program on them in a
// temporary directory, and compares the exit status, both output streams and the files left
// behind. The header and data strings are concatenated into M, and the expected listing, manifest
// and pieces describe those same strings, so changing the size of one block shifts offsets in many
// expected texts. A table of cases, extended by a loop over files with a broken structure, feeds
// one parameterised test that sets up, runs and checks. A separate test splits and joins a file of
// 20,001 HDUs and bounds the peak memory.
std::string keyword(const std::string& name, const std::string& value) {
  std::string text = name;
  // Pads a short name to eight columns, and would cut a longer one, so the "= " that follows lands
  // in columns 9 and 10.
  text.resize(8, ' ');
  // Right-justifies the value in 20 columns, so "8" gets 19 blanks and ends in column 30. The size
  // test comes before the subtraction because 20 - size is unsigned and would wrap for a longer
  // value, which goes in unpadded.
  return text + "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
}

// Appends END itself, so callers leave it out, then fills with blanks to a multiple of 2880. With
// 480 bytes of cards it adds 2400 blanks; the outer remainder turns a fill of 2880 into 0 when the
// cards already end on a block.
std::string header(const std::vector<std::string>& cards) {
  std::string text;
  for (const std::string& c : cards) text += card(c);
  text += card("END");
  return text + std::string((2880 - text.size() % 2880) % 2880, ' ');
}

// Makes the header alone; the caller appends the data area. BITPIX is 8 with one axis, so width is
// also the number of data bytes. It is written unchecked, which lets a fixture ask for -3.
std::string image(const std::string& name, const std::string& version, int width) {
  std::vector<std::string> cards = {
      keyword("XTENSION", "'IMAGE   '"),        keyword("BITPIX", "8"), keyword("NAXIS", "1"),
      keyword("NAXIS1", std::to_string(width)), keyword("PCOUNT", "0"), keyword("GCOUNT", "1")};
  // An empty name or version leaves its card out altogether, which is how an HDU without EXTVER is
  // made for the DQ cases.
  if (!name.empty()) cards.push_back(keyword("EXTNAME", "'" + name + "'"));
  if (!version.empty()) cards.push_back(keyword("EXTVER", version));
  return header(cards);
}

// m.fits: a primary with data, SCI,1 and SCI,2, an empty table, and two
// HDUs that both answer to DQ,1.
const std::string H0 =
    header({keyword("SIMPLE", "T"), keyword("BITPIX", "16"), keyword("NAXIS", "1"),
            keyword("NAXIS1", "100"), keyword("EXTEND", "T")});
// The header declares 100 values of 16 bits, 200 bytes, which take one 2880-byte block. The
// pattern fills the whole block, so comparisons cover the bytes after the last value too.
const std::string D0 = pattern_bytes(2880, 10);
const std::string H1 = image("SCI", "1", 10);
const std::string D1 = pattern_bytes(2880, 11);
// One byte more than a block holds, so the data area takes two blocks: 2881 rounds up to 5760, the
// size given to D2.
const std::string H2 = image("SCI", "2", 2881);
const std::string D2 = pattern_bytes(5760, 12);
// Eight bytes by zero rows is no data, so there is no D3. The next header starts right where this
// one ends, the manifest has no m.3.dat line, and ibg of this HDU gives an empty file.
const std::string H3 =
    header({keyword("XTENSION", "'BINTABLE'"), keyword("BITPIX", "8"), keyword("NAXIS", "2"),
            keyword("NAXIS1", "8"), keyword("NAXIS2", "0"), keyword("PCOUNT", "0"),
            keyword("GCOUNT", "1"), keyword("TFIELDS", "0"), keyword("EXTNAME", "'EVENTS'")});
// With no EXTVER card this HDU counts as version 1, and names match without regard to case, so it
// collides with the "dq" version 1 below. The listing still leaves its EXTVER column blank.
const std::string H4 = image("DQ", "", 1);
const std::string D4 = pattern_bytes(2880, 14);
const std::string H5 = image("dq", "1", 1);
const std::string D5 = pattern_bytes(2880, 15);
// Twelve blocks, 34560 bytes. The headers begin at 0, 5760, 11520, 20160, 23040 and 28800, and the
// expected listings, messages and cut points use these numbers. The strings are initialised in the
// order they are defined, so this line has to stay below the ones it joins.
const std::string M = H0 + D0 + H1 + D1 + H2 + D2 + H3 + H4 + D4 + H5 + D5;

// One line for each piece in file order, a name and a size in bytes. It serves both as the
// manifest that split must write and as the one that join reads, so the two operations are held to
// the same text.
const std::string M_PARTS =
    "m.0.hdr 2880\nm.0.dat 2880\nm.1.hdr 2880\nm.1.dat 2880\nm.2.hdr 2880\nm.2.dat 5760\n"
    "m.3.hdr 2880\nm.4.hdr 2880\nm.4.dat 2880\nm.5.hdr 2880\nm.5.dat 2880\n";

const std::string LIST_HEADING =
    " HDU  KIND              EXTNAME           EXTVER  BITPIX  AXES              HEADER AT      "
    "LENGTH       DATA AT        LENGTH\n";
// Offsets add up from row to row: a data area begins at its header's offset plus length, and the
// next header at the data's offset plus length. For HDU 2 that is 11520 + 2880 = 14400, then 14400
// + 5760 = 20160.
const std::string M_LIST =
    "m.fits:\n" + LIST_HEADING +
    "   0  PRIMARY                                         16  100                       0        "
    "2880          2880          2880\n"
    "   1  IMAGE             SCI                    1       8  10                     5760        "
    "2880          8640          2880\n"
    "   2  IMAGE             SCI                    2       8  2881                  11520        "
    "2880         14400          5760\n"
    "   3  BINTABLE          EVENTS                         8  8x0                   20160        "
    "2880         23040             0\n"
    "   4  IMAGE             DQ                             8  1                     23040        "
    "2880         25920          2880\n"
    "   5  IMAGE             dq                     1       8  1                     28800        "
    "2880         31680          2880\n";

std::string err(const std::string& text) { return "fitsparts: " + text + "\n"; }
// The cases that expect exit status 2 use this form with the hint line; those that expect 1 use
// err alone.
std::string usage(const std::string& text) { return err(text) + "Try 'fitsparts --help'.\n"; }

// Every case starts from these files, in a fresh directory with an empty
// subdirectory p/ holding m.fits's pieces.
std::map<std::string, std::string> fixtures() {
  // The cut points are counted from M's offsets. 11520 + 400 stops five cards into the header of
  // HDU 2, before its END; 8640 + 1000 stops inside the data of HDU 1, at byte 9640. The other
  // broken files keep a sound HDU 0, so their fault lies after it.
  std::map<std::string, std::string> files = {
      {"m.fits", M},
      {"t-header.fits", M.substr(0, 11520 + 400)},
      {"t-data.fits", M.substr(0, 8640 + 1000)},
      {"bad-naxis.fits", H0 + D0 + image("SCI", "1", -3) + D1},
      {"no-bitpix.fits", H0 + D0 +
                             header({keyword("XTENSION", "'IMAGE'"), keyword("NAXIS", "0"),
                                     keyword("PCOUNT", "0"), keyword("GCOUNT", "1")})},
      {"garbage.fits", M + "junk"},
      {"text.fits", "not a FITS file\n"},
      {"r[1].fits", H0 + D0},  // a real name with brackets
      {"p/m.parts", M_PARTS},
  };
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"0.hdr", H0}, {"0.dat", D0}, {"1.hdr", H1}, {"1.dat", D1}, {"2.hdr", H2}, {"2.dat", D2},
      {"3.hdr", H3}, {"4.hdr", H4}, {"4.dat", D4}, {"5.hdr", H5}, {"5.dat", D5}};
  // The names in the list lack the common prefix, so "0.hdr" becomes "p/m.0.hdr", beside the
  // manifest p/m.parts that lists it as "m.0.hdr".
  for (const auto& [name, bytes] : pieces) files["p/m." + name] = bytes;
  return files;
}

// Cases are written as positional lists, so the order of the members matters: a case that only
// sets nothing_made has to pass three empty braces for made, before and removed first. The files
// in made are checked by content, and an extra file goes unnoticed unless nothing_made is set.
struct HduCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  std::map<std::string, std::string> made = {};    // with these bytes
  std::map<std::string, std::string> before = {};  // written over the fixtures first
  std::vector<std::string> removed = {};           // fixtures taken away first
  bool nothing_made = false;                       // the directory ends as it began
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of HduCase. Without
// it a parameter would be printed as a dump of the object's bytes.
void PrintTo(const HduCase& c, std::ostream* os) { *os << c.name; }

// Returns the written cases followed by the generated ones. Expected output is whole text, not a
// fragment, so a reworded message has to be changed here too. In the overlong manifest line, 65531
// letters and the five characters " 2880" make exactly 65536, so " bytes" falls just beyond a 64
// KiB cut.
std::vector<HduCase> cases() {
  std::vector<HduCase> all = {
      {"List", {"list", "m.fits"}, 0, M_LIST, ""},
      {"ListOneChosen",
       {"list", "m.fits[SCI,2]"},
       0,
       "m.fits[SCI,2]:\n" + LIST_HEADING +
           "   2  IMAGE             SCI                    2       8  2881                  11520  "
           "      2880         14400          5760\n",
       ""},
      {"ListJson",
       {"list", "--json", "m.fits[3]", "m.fits[1]"},
       0,
       "[\n{\"file\": \"m.fits[3]\", \"hdus\": [\n  {\"number\": 3, \"kind\": \"BINTABLE\", "
       "\"extname\": \"EVENTS\", \"bitpix\": 8, \"axes\": [8, 0], \"header_offset\": 20160, "
       "\"header_length\": 2880, \"data_offset\": 23040, \"data_length\": 0, \"data_size\": "
       "0}\n]},\n{\"file\": \"m.fits[1]\", \"hdus\": [\n  {\"number\": 1, \"kind\": \"IMAGE\", "
       "\"extname\": \"SCI\", \"extver\": 1, \"bitpix\": 8, \"axes\": [10], \"header_offset\": "
       "5760, \"header_length\": 2880, \"data_offset\": 8640, \"data_length\": 2880, "
       "\"data_size\": 10}\n]}\n]\n",
       ""},
      {"ListJsonOfAFault",
       {"list", "--json", "garbage.fits[1]", "none.fits"},
       1,
       "[\n{\"file\": \"garbage.fits[1]\", \"hdus\": [], \"error\": \"garbage.fits: the 4 bytes "
       "from byte 34560, after HDU 5, are not an HDU (they do not begin with XTENSION)\"},\n"
       "{\"file\": \"none.fits\", \"hdus\": [], \"error\": \"Can't open none.fits: No such file "
       "or directory\"}\n]\n",
       err("garbage.fits: the 4 bytes from byte 34560, after HDU 5, are not an HDU (they do not "
           "begin with XTENSION)") +
           err("Can't open none.fits: No such file or directory")},
      {"ListShowsWhatWasFoundBeforeAFault",
       {"list", "t-data.fits"},
       1,
       "t-data.fits:\n" + LIST_HEADING +
           "   0  PRIMARY                                         16  100                       0  "
           "      2880          2880          2880\n",
       err("t-data.fits: ends inside the data of HDU 1: its 2880-byte data area begins at byte "
           "8640, and the file ends at byte 9640")},

      {"HeaderByNumber", {"hdr", "-v", "m.fits[2]"}, 0, "m.2.hdr\n", "", {{"m.2.hdr", H2}}},
      {"HeaderByNameAndVersion", {"hdr", "m.fits[sci,2]"}, 0, "", "", {{"m.2.hdr", H2}}},
      {"NameAloneIsVersionOne", {"img", "m.fits[SCI]"}, 0, "", "", {{"m.1.img", D1}}},
      {"TextOfAnExtension",
       {"txt", "-d", "p", "m.fits[EVENTS]"},
       0,
       "",
       "",
       {{"p/m.3.txt",
         [] {
           std::string text;
           // A card becomes its first 79 columns and a CR LF, 81 bytes in place of 80. The loop
           // runs over the whole header, blank fill after END included, so 36 cards give 2916
           // bytes.
           for (size_t at = 0; at < H3.size(); at += 80) text += H3.substr(at, 79) + "\r\n";
           return text;
         }()}}},
      {"DataOfEveryKindOfName",
       {"dat", "m.fits[2]", "m.fits[0]"},
       0,
       "",
       "",
       {{"m.2.dat", D2}, {"m.0.dat", D0}}},
      {"IbgOfAnEmptyDataArea", {"ibg", "m.fits[3]"}, 0, "", "", {{"m.3.ibg", ""}}},
      {"ChoiceForEveryFile",
       {"img", "-e", "SCI,2", "m.fits", "-d", "p"},
       0,
       "",
       "",
       {{"p/m.2.img", D2}}},
      {"OwnChoiceBeforeTheRunsChoice",
       {"hdr", "--hdu=0", "m.fits[1]"},
       0,
       "",
       "",
       {{"m.1.hdr", H1}}},
      {"RealNameWithBrackets", {"img", "-v", "r[1].fits"}, 0, "r[1].img\n", "", {{"r[1].img", D0}}},
      {"ChoiceOfAMissingFile",
       {"hdr", "none.fits[1]"},
       1,
       "",
       err("Can't open none.fits: No such file or directory"),
       {},
       {},
       {},
       true},
      {"AmbiguousName",
       {"hdr", "m.fits[DQ]"},
       1,
       "",
       err("m.fits: HDUs 4 and 5 are both named DQ: choose one by its number"),
       {},
       {},
       {},
       true},
      {"PastTheLastHdu",
       {"img", "m.fits[6]"},
       1,
       "",
       err("m.fits: there is no HDU 6: the file has 6 HDUs (0 to 5)"),
       {},
       {},
       {},
       true},
      {"NoSuchName",
       {"hdr", "m.fits[ERR]"},
       1,
       "",
       err("m.fits: no HDU is named ERR"),
       {},
       {},
       {},
       true},
      {"NotFits",
       {"hdr", "text.fits[0]"},
       1,
       "",
       err("text.fits: not a FITS file (it does not begin with SIMPLE = T)"),
       {},
       {},
       {},
       true},

      {"Split",
       {"split", "-v", "m.fits"},
       0,
       "m.0.hdr\nm.0.dat\nm.1.hdr\nm.1.dat\nm.2.hdr\nm.2.dat\nm.3.hdr\nm.4.hdr\nm.4.dat\nm.5.hdr\n"
       "m.5.dat\nm.parts\n",
       "",
       {{"m.0.hdr", H0},
        {"m.0.dat", D0},
        {"m.2.dat", D2},
        {"m.3.hdr", H3},
        {"m.5.dat", D5},
        {"m.parts", M_PARTS}}},
      {"SplitRefusesAnExistingOutputAndMakesNothing",
       {"split", "m.fits"},
       1,
       "",
       err("Can't open m.4.dat: File exists"),
       {{"m.4.dat", "old"}},
       {{"m.4.dat", "old"}}},
      {"SplitOfTwoFiles",
       {"split", "-d", "p", "-f", "m.fits", "bad-naxis.fits"},
       1,
       "",
       err("bad-naxis.fits: HDU 1 has an impossible NAXIS1 (-3)"),
       {{"p/m.parts", M_PARTS}, {"p/m.2.dat", D2}}},

      {"JoinManifest", {"join", "-v", "p/m.parts"}, 0, "m.fit\n", "", {{"m.fit", M}}},
      {"JoinManifestIntoADirectory", {"join", "-d", "p", "p/m.parts"}, 0, "", "", {{"p/m.fit", M}}},
      {"JoinOfManyPieces",
       {"join", "p/m.0.hdr", "p/m.0.dat", "p/m.1.hdr", "p/m.1.dat", "p/m.3.hdr"},
       0,
       "",
       "",
       {{"m.0.fit", H0 + D0 + H1 + D1 + H3}}},
      {"JoinPieceMissing",
       {"join", "p/m.parts"},
       1,
       "",
       err("Can't open p/m.2.dat: No such file or directory"),
       {},
       {},
       {"p/m.2.dat"},
       true},
      {"JoinPieceOneByteShort",
       {"join", "p/m.parts"},
       1,
       "",
       err("p/m.2.dat is 5759 bytes, p/m.parts says 5760"),
       {},
       {{"p/m.2.dat", D2.substr(0, 5759)}},
       {},
       true},
      {"JoinPiecesSwapped",
       {"join", "p/m.parts"},
       1,
       "",
       err("p/m.parts: line 3, m.1.dat: the 2880 bytes from byte 0, after HDU 0, are not an HDU "
           "(they do not begin with XTENSION)"),
       {},
       {{"p/m.parts",
         "m.0.hdr 2880\nm.0.dat 2880\nm.1.dat 2880\nm.1.hdr 2880\nm.2.hdr 2880\nm.2.dat 5760\n"
         "m.3.hdr 2880\nm.4.hdr 2880\nm.4.dat 2880\nm.5.hdr 2880\nm.5.dat 2880\n"}},
       {},
       true},
      {"JoinPieceLeftOut",
       {"join", "p/m.parts"},
       1,
       "",
       err("p/m.parts: the pieces end inside the data of HDU 5: 2880 of its bytes are missing"),
       {},
       {{"p/m.parts",
         "m.0.hdr 2880\nm.0.dat 2880\nm.1.hdr 2880\nm.1.dat 2880\nm.2.hdr 2880\nm.2.dat 5760\n"
         "m.3.hdr 2880\nm.4.hdr 2880\nm.4.dat 2880\nm.5.hdr 2880\n"}},
       {},
       true},
      {"JoinManifestLineWithoutSize",
       {"join", "p/m.parts"},
       1,
       "",
       err("p/m.parts: line 2 is not a piece's name and its size"),
       {},
       {{"p/m.parts", "m.0.hdr 2880\r\nm.0.dat\r\n"}},
       {},
       true},
      {"JoinManifestLineWithABadSize",
       {"join", "p/m.parts"},
       1,
       "",
       err("p/m.parts: line 3 does not end with a size in bytes"),
       {},
       {{"p/m.parts", "m.0.hdr 2880\n\nm.0.dat 2880 bytes\n"}},
       {},
       true},
      {"JoinManifestPieceElsewhere",
       {"join", "p/m.parts"},
       1,
       "",
       err("p/m.parts: line 1 names no piece beside the manifest"),
       {},
       {{"p/m.parts", "../m.fits 34560\n"}},
       {},
       true},
      // Cut at 64 KiB, it would read as a piece's name and size.
      {"JoinManifestLineLongerThanAnyPiecesLine",
       {"join", "p/m.parts"},
       1,
       "",
       err("p/m.parts: line 2 is not a piece's name and its size"),
       {},
       {{"p/m.parts", "m.0.hdr 2880\n" + std::string(65531, 'm') + " 2880 bytes\n"}},
       {},
       true},
      {"JoinEmptyManifest",
       {"join", "p/m.parts"},
       1,
       "",
       err("p/m.parts: it lists no piece"),
       {},
       {{"p/m.parts", "\n"}},
       {},
       true},

      {"HduOptionWithSplit",
       {"split", "-e", "1", "m.fits"},
       2,
       "",
       usage("option '-e' does not go with split: it chooses an HDU for list, verify, hdr, txt, "
             "img, ibg and dat"),
       {},
       {},
       {},
       true},
      {"HduOptionWithoutAnHdu",
       {"hdr", "--hdu", "SCI,x", "m.fits"},
       2,
       "",
       usage("option '--hdu' needs an HDU (N, NAME or NAME,VER)"),
       {},
       {},
       {},
       true},
      {"JsonWithHdr",
       {"hdr", "--json", "m.fits"},
       2,
       "",
       usage("option '--json' does not go with hdr: it is for list and verify"),
       {},
       {},
       {},
       true},
      {"JoinOfOneFileThatIsNoManifest",
       {"join", "m.fits"},
       2,
       "",
       usage("join takes two or more pieces, or one NAME.parts"),
       {},
       {},
       {},
       true},
  };
  // Each fault of a file's structure fails every operation on it, with
  // nothing made.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"t-header.fits",
       "ends inside the header of HDU 2, which begins at byte 11520: there is no END card"},
      {"t-data.fits",
       "ends inside the data of HDU 1: its 2880-byte data area begins at byte 8640, and the file "
       "ends at byte 9640"},
      {"bad-naxis.fits", "HDU 1 has an impossible NAXIS1 (-3)"},
      {"no-bitpix.fits", "HDU 1 has no BITPIX keyword"},
      {"garbage.fits",
       "the 4 bytes from byte 34560, after HDU 5, are not an HDU (they do not begin with "
       "XTENSION)"},
  };
  // Five files by three operations give 15 more cases. An entry added to the list above also needs
  // its file in fixtures().
  for (const auto& [file, message] : faults) {
    std::string label = file.substr(0, file.find('.'));
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "t-header"
    // becomes "theader" and the case "split_theader".
    std::erase(label, '-');
    for (const char* operation : {"split", "hdr", "img"}) {
      // The operations on one HDU ask for HDU 0, which is intact in these files. They must fail
      // all the same, which shows that the whole structure is checked and not just the part up to
      // the chosen HDU. The std::string makes the comparison one of text rather than of pointers.
      std::vector<std::string> args = {operation,
                                       operation == std::string("split") ? file : file + "[0]"};
      // The three empty braces skip made, before and removed, and the final true sets
      // nothing_made.
      all.push_back({std::string(operation) + "_" + label,
                     args,
                     1,
                     "",
                     err(file + ": " + message),
                     {},
                     {},
                     {},
                     true});
    }
  }
  return all;
}

class HduOperations : public testing::TestWithParam<HduCase> {};

// The arguments are relative names while results are looked up under dir, so the run depends on
// dir being its working directory. The checks are EXPECTs, so a failing case reports its status,
// output and files together.
TEST_P(HduOperations, StatusOutputMessagesAndFiles) {
  const HduCase& c = GetParam();
  TempDir dir;
  // Comes before the fixtures, because twelve of them have names under p/.
  std::filesystem::create_directory(dir / "p");
  for (const auto& [name, bytes] : fixtures()) write_file(dir / name, bytes);
  // After the fixtures, so that a case can replace one, such as p/m.2.dat cut to 5759 bytes, or
  // add a file, such as an m.4.dat that stands in the way of split.
  for (const auto& [name, bytes] : c.before) write_file(dir / name, bytes);
  for (const std::string& name : c.removed) std::filesystem::remove(dir / name);
  // Taken once the setup is complete and before the run, so the case's own changes are part of the
  // starting state. An entry is a path and a size, with 0 for a directory.
  std::vector<std::string> listing_before;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    listing_before.push_back(entry.path().string() + " " +
                             std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
  }
  const CommandResult run = run_command({.args = c.args});
  EXPECT_EQ(run.exit_status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  for (const auto& [name, bytes] : c.made) {
    // The comparison sits inside EXPECT_TRUE so that a failure prints the file's name instead of
    // two binary strings of up to 34560 bytes.
    EXPECT_TRUE(read_file(dir / name) == bytes) << name;
  }
  // Lists the tree again in the same form. An output or temporary file left behind, a file removed
  // or one whose size changed makes the two lists differ.
  if (c.nothing_made) {
    std::vector<std::string> listing_after;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      listing_after.push_back(entry.path().string() + " " +
                              std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
    }
    EXPECT_EQ(listing_after, listing_before);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, HduOperations, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<HduCase>& info) {
                           // The case's name becomes the last part of the test's name, so names
                           // must be unique within the table.
                           return info.param.name;
                         });

// What a split or a join of its manifest keeps of the pieces does not grow
// with their number: 20,000 HDUs (40,001 pieces) take the few MiB of the
// program itself, where a name kept for each piece would take 4 MiB more.
// (Under the sanitizers, which keep freed memory aside, the program's
// memory is not its own measure.)
#if defined(__SANITIZE_ADDRESS__)
#define FITSPARTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test is nested instead of joined with && to the one above, because a preprocessor that
// lacks __has_feature could not parse the call on the same line.
#define FITSPARTS_SANITIZED 1
#endif
#endif
TEST(ManyHdus, SplitAndJoinInTheMemoryOfFew) {
#ifdef FITSPARTS_SANITIZED
  // GTEST_SKIP returns from the test, so nothing below runs in such a build, though it is still
  // compiled.
  GTEST_SKIP() << "built with the sanitizers";
#endif
  TempDir dir;
  std::string source = H0 + D0;
  // Eight data bytes take one block, so D1 fits as the data area, and the rising EXTVER keeps the
  // name and version pairs distinct. The source comes to 40,002 blocks, about 110 MiB, far above
  // the memory limit checked below.
  for (size_t i = 0; i < 20000; ++i) source += image("SCI", std::to_string(i + 1), 8) + D1;
  write_file(dir / "many.fits", source);
  std::filesystem::create_directory(dir / "pieces");
  const CommandResult split =
      run_command({.args = {"split", "-d", "pieces", "many.fits"}, .time_limit_seconds = 300});
  // An ASSERT, because the joins below need the manifest and pieces that this run writes.
  ASSERT_EQ(split.exit_status, 0) << split.err;
  // A peak of 0 would mean that nothing was measured, and would slip through the upper limit
  // below.
  ASSERT_GT(split.peak_rss_kib, 0);
  // Puts the measured value in GoogleTest's XML or JSON report, where it can be read even when the
  // test passes.
  RecordProperty("split_peak_rss_kib", std::to_string(split.peak_rss_kib));
  // The limit is in KiB, so 4096 is 4 MiB for the whole process, not just for what the pieces add.
  EXPECT_LT(split.peak_rss_kib, 4096);
  // The order matters: the first join creates many.fit, and the second needs -f because that file
  // is then already there. Both must give back the source exactly, so --checksum may not change a
  // file that carries no checksum cards.
  for (const std::vector<std::string>& join :
       {std::vector<std::string>{"join", "-o", "many.fit", "pieces/many.parts"},
        std::vector<std::string>{"join", "-f", "--checksum", "-o", "many.fit",
                                 "pieces/many.parts"}}) {
    // The second argument is "-o" in one run and "-f" in the other, enough to tell which join
    // failed.
    SCOPED_TRACE(join[1]);
    const CommandResult joined = run_command({.args = join, .time_limit_seconds = 300});
    ASSERT_EQ(joined.exit_status, 0) << joined.err;
    EXPECT_TRUE(read_file(dir / "many.fit") == source);
    ASSERT_GT(joined.peak_rss_kib, 0);
    EXPECT_LT(joined.peak_rss_kib, 4096);
  }
}

}  // namespace

// The command line through the real program: each case's exit status,
// standard output and standard error exactly, and the files it leaves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "fits_oracles.h"
#include "test_support.h"

namespace {

// Second line of standard error after a mistake in the command line. usage() adds it for the cases
// that end with status 2, while a failed input, status 1, is reported by err() alone.
const std::string TRY = "Try 'fitsparts --help'.\n";

// One complete line of standard error as the program prints it. A case that expects two messages
// joins two calls, since the comparison is exact down to the last newline.
std::string err(const std::string& text) { return "fitsparts: " + text + "\n"; }
std::string usage(const std::string& text) { return err(text) + TRY; }

// One axis of 5000 bytes, so the data fills two FITS blocks: 2 * 2880 = 5760 bytes. The cases
// expect img, ibg and dat to give all 5760 bytes, the fill after byte 5000 included.
const std::string X_HEADER =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    1", "NAXIS1  =                 5000", "END"});
const std::string X_DATA = pattern_bytes(5760, 1);
// Same shape as the x file but 2000 bytes long, hence a single block of 2880. Header and data both
// differ from the x file's, so a test that mixes up two inputs or keeps the wrong output shows it
// in the bytes.
const std::string Y_HEADER =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    1", "NAXIS1  =                 2000", "END"});
const std::string Y_DATA = pattern_bytes(2880, 2);

// NAXIS = 0 means no data follows this header, so in t.fit and c.fit the extension header comes
// straight after it.
const std::string PRIMARY_ONLY =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    0", "EXTEND  =                    T", "END"});
// 16 bytes a row times 180 rows is 2880, exactly one block, so the table data needs no fill. The
// first card is the parameter because it is the one thing in which the two kinds of extension
// differ here.
std::string extension_header(const char* first_card) {
  return header_of({first_card, "BITPIX  =                    8", "NAXIS   =                    2",
                    "NAXIS1  =                   16", "NAXIS2  =                  180",
                    "PCOUNT  =                    0", "GCOUNT  =                    1",
                    "TFIELDS =                    1", "TFORM1  = '16B     '", "END"});
}
const std::string TAB_HEADER = extension_header("XTENSION= 'BINTABLE'");
const std::string TAB_DATA = pattern_bytes(2880, 3);
// Differs from TAB_HEADER just in the remark after the slash of the first card. The split-imq and
// join-imq cases use it where the table cases use TAB_HEADER.
const std::string IMQ_HEADER =
    extension_header("XTENSION= 'BINTABLE'           / COMPRESSED image");
const std::string IMQ_DATA = pattern_bytes(2880, 4);

// The header as choice 2 writes it: the first 79 characters of each card
// and CR LF.
std::string as_text(const std::string& header) {
  std::string text;
  // The 80th column of each card is dropped and two bytes take its place, so a card becomes 81
  // bytes: a 2880-byte header of 36 cards gives 36 * 81 = 2916 bytes of text. The txt2hdr cases
  // expect the full header back from this, so the fixtures must leave column 80 blank.
  for (size_t at = 0; at < header.size(); at += 80) text += header.substr(at, 79) + "\r\n";
  return text;
}

// Every case starts from these files, in a fresh directory with an empty
// subdirectory out/.
const std::map<std::string, std::string>& fixtures() {
  // Built on the first call and kept, so the gzip forms are compressed once and not again for each
  // case. cli_cases() asks it which names exist, and the test body both writes it out and compares
  // against it afterwards.
  static const std::map<std::string, std::string> files = {
      {"x.fit", X_HEADER + X_DATA},
      {"y.fit", Y_HEADER + Y_DATA},
      {"t.fit", PRIMARY_ONLY + TAB_HEADER + TAB_DATA},
      {"c.fit", PRIMARY_ONLY + IMQ_HEADER + IMQ_DATA},
      {"p.hdr", X_HEADER},
      {"p.img", X_DATA},
      {"q.hdr", PRIMARY_ONLY},
      {"q.hdx", TAB_HEADER},
      {"q.tab", TAB_DATA},
      {"r.hdr", PRIMARY_ONLY},
      {"r.hdx", IMQ_HEADER},
      {"r.imq", IMQ_DATA},
      {"k.txt", as_text(Y_HEADER)},
      {"-x.fit", Y_HEADER + Y_DATA},
      {"sp ace.fit", X_HEADER + X_DATA},
      {"h\\x.hdr", Y_HEADER},
      {"d:x.img", Y_DATA},
      {"sp ace.hdr", X_HEADER},
      {"co:lon.img", X_DATA},
      {"a+b c.fit", Y_HEADER + Y_DATA},
      {"x.fit.gz", gzip_of(X_HEADER + X_DATA)},
      {"t.fits.gz", gzip_of(PRIMARY_ONLY + TAB_HEADER + TAB_DATA)},
      {"c.fits.gz", gzip_of(PRIMARY_ONLY + IMQ_HEADER + IMQ_DATA)},
      {"note.txt", "This is no FITS file.\n"},
      {"empty.fit", ""},
  };
  return files;
}

// An aggregate that the cases fill by position, so the order of the fields matters: a new field
// belongs at the end with a default, or the existing lists shift. Fields far down the list are
// often set on the case after it is built, through cases.back() or a local variable.
struct CliCase {
  std::string name;
  // The words after the program's name, handed over as they are with no shell between, so blanks,
  // quotes and backslashes need no escaping beyond that of C++.
  std::vector<std::string> args;
  // 0 when all was done, 1 when an input failed even if others succeeded, 2 when the command line
  // itself was wrong.
  int status;
  std::string out;
  std::string err;
  // Files the run must leave with these bytes (made, or kept as they were).
  std::map<std::string, std::string> files;
  // Files written before the run, over or beside the fixtures.
  std::map<std::string, std::string> before = {};
  // Files that must not be there afterwards.
  std::vector<std::string> absent = {};
  // The program runs without root's rights, because root may write to a read-only file and the
  // refusal would never be seen. Such a case also makes the test body set ro.hdr to mode 0444, and
  // it needs a test started as root.
  bool as_nobody = false;
  // Nothing at all may be made: the directory ends as it began.
  bool nothing_made = false;
  // Standard input: a pipe holding these bytes, then closed.
  std::string input = {};
  // Symbolic links made before the run: name, and the text of the link.
  std::map<std::string, std::string> links = {};
};

// googletest finds this through the type's namespace and prints the name for a case. Without it
// the parameter would be shown as a dump of the object's bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// One operation with its two spellings, what it reads and what it must make. The expected files
// are relative to the output directory, so the same entry serves a plain run and one with --dir.
struct OperationRun {
  const char* number;
  const char* name;
  std::vector<std::string> inputs;
  std::map<std::string, std::string> made;
};

// The inputs are chosen so that no output name is a fixture already. The joins read the p, q and r
// pieces and make p.fit, q.fit and r.fit, which don't exist beforehand; an output that stood there
// would be refused with "File exists" and not made.
const std::vector<OperationRun>& every_operation() {
  static const std::vector<OperationRun> runs = {
      {"1", "hdr", {"x.fit"}, {{"x.hdr", X_HEADER}}},
      {"2", "txt", {"x.fit"}, {{"x.txt", as_text(X_HEADER)}}},
      {"3", "img", {"x.fit"}, {{"x.img", X_DATA}}},
      {"4", "ibg", {"x.fit"}, {{"x.ibg", X_DATA}}},
      {"5", "dat", {"x.fit"}, {{"x.dat", X_DATA}}},
      {"6", "join", {"p.hdr", "p.img"}, {{"p.fit", X_HEADER + X_DATA}}},
      {"7",
       "split-tab",
       {"t.fit"},
       {{"t.hdr", PRIMARY_ONLY}, {"t.hdx", TAB_HEADER}, {"t.tab", TAB_DATA}}},
      {"8",
       "join-tab",
       {"q.hdr", "q.hdx", "q.tab"},
       {{"q.fit", PRIMARY_ONLY + TAB_HEADER + TAB_DATA}}},
      {"9",
       "split-imq",
       {"c.fit"},
       {{"c.hdr", PRIMARY_ONLY}, {"c.hdx", IMQ_HEADER}, {"c.imq", IMQ_DATA}}},
      {"10",
       "join-imq",
       {"r.hdr", "r.hdx", "r.imq"},
       {{"r.fit", PRIMARY_ONLY + IMQ_HEADER + IMQ_DATA}}},
      {"11", "txt2hdr", {"k.txt"}, {{"k.hdr", Y_HEADER}}},
  };
  return runs;
}

// Builds the whole table of cases. A group of alike cases comes from a loop or a small lambda, the
// others are written out. Names must be unique over the whole table, since googletest takes them
// as the names of the tests.
std::vector<CliCase> cli_cases() {
  std::vector<CliCase> cases;
  // Every operation, by number and by name; success is silent.
  for (const OperationRun& run : every_operation()) {
    // Two cases for each of the eleven operations, 22 in all, with the same expectations for the
    // number and the name.
    for (const char* word : {run.number, run.name}) {
      std::vector<std::string> args = {word};
      args.insert(args.end(), run.inputs.begin(), run.inputs.end());
      // This compares pointers, not text. It works because word is a copy of one of the two
      // pointers in the braces above, so it equals run.number exactly in the first round.
      std::string label = std::string(word == run.number ? "Number" : "Name") + run.name;
      // A test name may hold letters, digits and underscores, so "Numbersplit-tab" becomes
      // "Numbersplittab".
      std::erase(label, '-');
      cases.push_back({label, args, 0, "", "", run.made});
    }
  }
  // Every operation into a directory, the paths listed with -v.
  for (const OperationRun& run : every_operation()) {
    std::vector<std::string> args = {run.name, "-v", "--dir=out"};
    args.insert(args.end(), run.inputs.begin(), run.inputs.end());
    std::string listed;
    std::map<std::string, std::string> made;
    // The map hands out its names in alphabetical order, and the listing expected from -v is built
    // in that order. It fits because the splits print hdr, hdx and then tab or imq; an operation
    // that lists its files in another order could not use this loop.
    for (const auto& [file, bytes] : run.made) {
      listed += "out/" + file + "\n";
      made["out/" + file] = bytes;
    }
    std::string label = std::string("VerboseIntoDir") + run.name;
    std::erase(label, '-');
    // The last field names the first output without its directory, for example x.hdr beside
    // out/x.hdr: with --dir nothing may also appear in the directory of the input. The test for an
    // empty map keeps begin() from being read when an operation makes no file.
    cases.push_back({label,
                     args,
                     0,
                     listed,
                     "",
                     made,
                     {},
                     run.made.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{run.made.begin()->first}});
  }

  cases.push_back({"DirShort", {"img", "-d", "out", "x.fit"}, 0, "", "", {{"out/x.img", X_DATA}}});
  cases.push_back(
      {"DirLongSeparate", {"img", "--dir", "out", "x.fit"}, 0, "", "", {{"out/x.img", X_DATA}}});
  // The value may be joined to the short option, and a slash at its end makes no difference to
  // where the file lands.
  cases.push_back(
      {"DirJoinedToShort", {"img", "-dout/", "x.fit"}, 0, "", "", {{"out/x.img", X_DATA}}});
  cases.push_back({"OptionsBeforeOperation",
                   {"-v", "-d", "out", "hdr", "x.fit"},
                   0,
                   "out/x.hdr\n",
                   "",
                   {{"out/x.hdr", X_HEADER}}});
  // Short options may share one dash, and the one that takes a value comes last and uses the next
  // word, here "out". The old file shows that f was seen, the printed path shows v, and the place
  // of the file shows d.
  cases.push_back({"ClusteredShortOptions",
                   {"hdr", "-fvd", "out", "x.fit"},
                   0,
                   "out/x.hdr\n",
                   "",
                   {{"out/x.hdr", X_HEADER}},
                   {{"out/x.hdr", "old"}}});
  // An output directory that is missing or no directory is a mistake in
  // the command line: nothing is tried.
  for (const auto& [label, option, reason] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"MissingDir", "-dnodir", "'nodir': No such file or directory"},
           {"MissingLongDir", "--dir=nodir", "'nodir': No such file or directory"},
           {"OutputDirThatIsAFile", "-dy.fit", "'y.fit': Not a directory"},
       }) {
    // Two inputs are named, yet the error appears once: the directory is checked before any input
    // is taken up. The two values at the end are as_nobody and nothing_made, so the directory must
    // also keep exactly the names it had.
    cases.push_back({label,
                     {"img", option, "x.fit", "y.fit"},
                     2,
                     "",
                     usage("output directory " + reason),
                     {},
                     {},
                     {},
                     false,
                     true});
  }
  // One run never makes one output twice: a second input whose output is
  // a file this run made fails, and the first input's output stays.
  cases.push_back({"SameOutputFromInputsInTwoDirectories",
                   {"hdr", "-f", "-v", "-d", "out", "x1/x.fit", "x2/x.fit"},
                   1,
                   "out/x.hdr\n",
                   err("Can't open out/x.hdr: made from x1/x.fit earlier in this run, not made "
                       "again from x2/x.fit"),
                   {{"out/x.hdr", X_HEADER}},
                   {{"x1/x.fit", X_HEADER + X_DATA}, {"x2/x.fit", Y_HEADER + Y_DATA}}});
  // Both x.fits and x.fit would be written to x.hdr. The first holds the y file's bytes and the
  // second is the fixture with the x file's, so Y_HEADER in x.hdr proves that the first input's
  // output was kept in spite of -f.
  cases.push_back(
      {"SameOutputFromNamesThatDifferInWhatNamingDrops",
       {"hdr", "-f", "-v", "x.fits", "x.fit"},
       1,
       "x.hdr\n",
       err("Can't open x.hdr: made from x.fits earlier in this run, not made again from x.fit"),
       {{"x.hdr", Y_HEADER}},
       {{"x.fits", Y_HEADER + Y_DATA}}});
  // An output name that is a link to a file this run made: the same file
  // under another name, refused with -f and without.
  for (const auto& [label, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"", {"hdr", "-v", "y.fit", "x.fit"}},
           {"WithForce", {"hdr", "-v", "-f", "y.fit", "x.fit"}}}) {
    // When the run starts the link x.hdr points at a y.hdr that doesn't exist yet. Making y.hdr
    // gives it a target, so by the time x.fit is handled the name leads to a file of this same
    // run.
    cases.push_back({"OutputNameLinkedToAnOutputMadeBefore" + label,
                     args,
                     1,
                     "y.hdr\n",
                     err("Can't open x.hdr: made from y.fit earlier in this run, not made again "
                         "from x.fit"),
                     {{"y.hdr", Y_HEADER}}});
    // Set afterwards because links stands at the end of the structure, behind fields that keep
    // their defaults here.
    cases.back().links = {{"x.hdr", "y.hdr"}};
  }
  // Without -f too, and the same input named twice: the first is made, the
  // second refused, not taken for an output that stood before.
  cases.push_back({"SameInputTwice",
                   {"img", "x.fit", "./x.fit"},
                   1,
                   "",
                   err("Can't open x.img: made from x.fit earlier in this run, not made again "
                       "from ./x.fit"),
                   {{"x.img", X_DATA}}});

  // One bad input does not end the run: the ones after it are still handled and listed, and the
  // status becomes 1.
  cases.push_back({"SecondOfThreeMissing",
                   {"img", "-v", "x.fit", "missing.fit", "y.fit"},
                   1,
                   "x.img\ny.img\n",
                   err("Can't open missing.fit: No such file or directory"),
                   {{"x.img", X_DATA}, {"y.img", Y_DATA}},
                   {},
                   {"missing.img"}});

  // Without -f an existing output stays as it is. The file appears twice in the lists: the last
  // one writes it before the run, the one before that demands the same bytes afterwards.
  cases.push_back({"ExistingOutputRefused",
                   {"hdr", "x.fit"},
                   1,
                   "",
                   err("Can't open x.hdr: File exists"),
                   {{"x.hdr", "old"}},
                   {{"x.hdr", "old"}}});
  cases.push_back({"ExistingOutputReplacedWithForce",
                   {"hdr", "-f", "x.fit"},
                   0,
                   "",
                   "",
                   {{"x.hdr", X_HEADER}},
                   {{"x.hdr", "old"}}});
  cases.push_back({"ExistingOutputReplacedWithLongForce",
                   {"hdr", "--force", "x.fit"},
                   0,
                   "",
                   "",
                   {{"x.hdr", X_HEADER}},
                   {{"x.hdr", "old"}}});
  cases.push_back({"ExistingJoinOutputRefused",
                   {"join", "p.hdr", "p.img"},
                   1,
                   "",
                   err("Can't open p.fit: File exists"),
                   {{"p.fit", "old"}},
                   {{"p.fit", "old"}},
                   {"copycmnd.bat"}});
  cases.push_back({"ExistingJoinOutputReplacedWithForce",
                   {"join", "-f", "p.hdr", "p.img"},
                   0,
                   "",
                   "",
                   {{"p.fit", X_HEADER + X_DATA}},
                   {{"p.fit", "old"}},
                   {"copycmnd.bat"}});
  // The split's outputs are made together or not at all.
  cases.push_back({"ExistingSplitOutputStopsTheSplit",
                   {"split-tab", "t.fit"},
                   1,
                   "",
                   err("Can't open t.hdx: File exists"),
                   {{"t.hdx", "old"}},
                   {{"t.hdx", "old"}},
                   {"t.hdr", "t.tab"}});
  // txt2hdr names its output with .hdr, so an input already called z.hdr maps onto itself. Force
  // must not apply here, because opening the output for writing would destroy the text before it
  // was read.
  cases.push_back({"OutputThatIsTheInputRefusedEvenWithForce",
                   {"txt2hdr", "-f", "z.hdr"},
                   1,
                   "",
                   err("Can't open z.hdr: Is the same file as the input"),
                   {{"z.hdr", as_text(Y_HEADER)}},
                   {{"z.hdr", as_text(Y_HEADER)}}});
  // Force replaces an output but does not override its permissions. The mode is set in the test
  // body, since the map of files can carry bytes but no mode.
  cases.push_back({"ReadOnlyOutputRefusedEvenWithForce",
                   {"hdr", "-f", "ro.fit"},
                   1,
                   "",
                   err("Can't open ro.hdr: Permission denied"),
                   {{"ro.hdr", "old"}},
                   {{"ro.fit", X_HEADER + X_DATA}, {"ro.hdr", "old"}},
                   {},
                   true});
  // The primary header is written and listed before the lack of an extension is known, and it
  // stays. Standard error then has two lines in this order, the cause and after it what was and
  // wasn't made.
  cases.push_back({"SplitWithoutExtension",
                   {"split-tab", "-v", "x.fit"},
                   1,
                   "x.hdr\n",
                   err("ERROR -- There is no extention header in x.fit") +
                       err("Created x.hdr but not x.hdx and x.tab"),
                   {{"x.hdr", X_HEADER}},
                   {},
                   {"x.hdx", "x.tab"}});

  cases.push_back(
      {"DoubleDashThenDashName", {"hdr", "--", "-x.fit"}, 0, "", "", {{"-x.hdr", Y_HEADER}}});
  // Without "--" the word is read as a group of short options, and the message names the first
  // letter it doesn't know, not the whole word.
  cases.push_back({"DashNameWithoutDoubleDash",
                   {"hdr", "-x.fit"},
                   2,
                   "",
                   usage("unknown option '-x'"),
                   {},
                   {},
                   {},
                   false,
                   true});

  // Blanks, '\' and ':' are ordinary characters of a name.
  cases.push_back({"NameWithBlank",
                   {"img", "-v", "sp ace.fit"},
                   0,
                   "sp ace.img\n",
                   "",
                   {{"sp ace.img", X_DATA}}});
  // Each doubled backslash is one character in the name. The output is named after the first piece
  // alone, so the colon in the second piece never reaches it.
  cases.push_back({"JoinNamesWithBackslashAndColon",
                   {"join", "-v", "-d", "out", "h\\x.hdr", "d:x.img"},
                   0,
                   "out/h\\x.fit\n",
                   "",
                   {{"out/h\\x.fit", Y_HEADER + Y_DATA}},
                   {},
                   {"copycmnd.bat"}});
  cases.push_back({"JoinNamesWithBlankAndColon",
                   {"join", "-d", "out", "sp ace.hdr", "co:lon.img"},
                   0,
                   "",
                   "",
                   {{"out/sp ace.fit", X_HEADER + X_DATA}},
                   {},
                   {"copycmnd.bat"}});

  // '+' and blanks are quoted in the batch file's line; a '"' can't be.
  cases.push_back({"NameWithPlusAndBlank",
                   {"hdr", "-v", "a+b c.fit"},
                   0,
                   "a+b c.hdr\n",
                   "",
                   {{"a+b c.hdr", Y_HEADER}}});
  // The refusal has no reason after the name, unlike those that carry a system error. The piece
  // itself exists, which keeps this apart from a missing file.
  cases.push_back({"JoinNameWithQuoteRefused",
                   {"join", "q\"x.hdr", "p.img"},
                   1,
                   "",
                   err("Can't open q\"x.hdr"),
                   {},
                   {{"q\"x.hdr", Y_HEADER}},
                   {"q\"x.fit"}});

  // Output names as a script expects them: the extension, from the last
  // '.' that does not begin the name, replaced; only '/' separates.
  struct Named {
    // One row of the naming table. args holds the operation and its options without the input,
    // which the loop adds as the last word; input_name is also the file written before the run.
    const char* label;
    std::vector<std::string> args;
    std::string input_name;
    std::string input_bytes;
    std::string made;
    std::string bytes;
  };
  const std::string X_FILE = X_HEADER + X_DATA;
  // Some rows traced: "m.31.fits" loses just ".fits" and gives m.31.txt; ".hidden" begins with its
  // one dot, so nothing is cut and .hidden.hdr results; "x." loses the dot and gives x.hdr;
  // "g.fits.gz" loses both endings. For out/in.fits the output goes to the starting directory, not
  // next to the input.
  for (const Named& n : std::vector<Named>{
           {"FourLetterExtension", {"hdr"}, "x.fits", X_FILE, "x.hdr", X_HEADER},
           {"ThreeLetterExtension", {"hdr"}, "z.fit", X_FILE, "z.hdr", X_HEADER},
           {"NoExtension", {"hdr"}, "run7", X_FILE, "run7.hdr", X_HEADER},
           {"LeadingDot", {"hdr"}, ".hidden", X_FILE, ".hidden.hdr", X_HEADER},
           {"LeadingDotAndExtension", {"img"}, ".h.fits", X_FILE, ".h.img", X_DATA},
           {"TwoDots", {"txt"}, "m.31.fits", X_FILE, "m.31.txt", as_text(X_HEADER)},
           {"TrailingDot", {"hdr"}, "x.", X_FILE, "x.hdr", X_HEADER},
           {"Compressed", {"img"}, "g.fits.gz", gzip_of(X_FILE), "g.img", X_DATA},
           {"ColonIsACharacter", {"hdr"}, "a:b.fits", X_FILE, "a:b.hdr", X_HEADER},
           {"BackslashIsACharacter", {"hdr"}, "a\\b.fits", X_FILE, "a\\b.hdr", X_HEADER},
           {"IntoDir", {"img", "-d", "out"}, "x.fits", X_FILE, "out/x.img", X_DATA},
           {"DirectoryOfTheInputDropped", {"hdr"}, "out/in.fits", X_FILE, "in.hdr", X_HEADER},
           {"TextHeader", {"txt2hdr"}, "k.text", as_text(Y_HEADER), "k.hdr", Y_HEADER},
       }) {
    // A copy, because the rows are constant and the input's name still has to be added.
    std::vector<std::string> args = n.args;
    args.push_back(n.input_name);
    cases.push_back({std::string("Named") + n.label,
                     args,
                     0,
                     "",
                     "",
                     {{n.made, n.bytes}},
                     {{n.input_name, n.input_bytes}}});
  }
  cases.push_back({"NamedJoinOfBackslashName",
                   {"join", "a\\b.hdr", "p.img"},
                   0,
                   "",
                   "",
                   {{"a\\b.fit", X_FILE}},
                   {{"a\\b.hdr", X_HEADER}}});
  // With -v the three paths are listed in the order header, extension header, table.
  cases.push_back({"NamedSplitOfFourLetterExtension",
                   {"split-tab", "-v", "t2.fits"},
                   0,
                   "t2.hdr\nt2.hdx\nt2.tab\n",
                   "",
                   {{"t2.hdr", PRIMARY_ONLY}, {"t2.hdx", TAB_HEADER}, {"t2.tab", TAB_DATA}},
                   {{"t2.fits", PRIMARY_ONLY + TAB_HEADER + TAB_DATA}}});

  // -o names the one output; "-o -" puts its bytes on standard output and
  // nothing else there; "-" reads standard input.
  auto piped = [&](std::string label, std::vector<std::string> args, std::string out,
                   std::map<std::string, std::string> files, std::string input) {
    // Builds a successful, silent case; a case that should end otherwise changes status and err
    // afterwards.
    CliCase c{std::move(label), std::move(args), 0, std::move(out), "", std::move(files)};
    c.input = std::move(input);
    cases.push_back(std::move(c));
  };
  // The name given with -o is taken literally: no extension is added or replaced.
  piped("OutputNamed", {"hdr", "-o", "h.out", "x.fit"}, "", {{"h.out", X_HEADER}}, "");
  piped("OutputNamedLong", {"img", "--output=out/d", "x.fit"}, "", {{"out/d", X_DATA}}, "");
  piped("OutputNamedJoined", {"img", "-oout/d", "x.fit"}, "", {{"out/d", X_DATA}}, "");
  piped("OutputNamedForAJoin", {"join-tab", "--output", "j", "q.hdr", "q.hdx", "q.tab"}, "",
        {{"j", PRIMARY_ONLY + TAB_HEADER + TAB_DATA}}, "");
  // With the output on standard output, -v must not print a path there, since it would be mixed
  // into the bytes. The expected text is therefore the header and nothing more.
  piped("HeaderToStandardOutput", {"hdr", "-v", "-o", "-", "x.fit"}, X_HEADER, {}, "");
  piped("DataToStandardOutput", {"dat", "-o", "-", "x.fit"}, X_DATA, {}, "");
  piped("TextToStandardOutput", {"txt", "-o", "-", "x.fit"}, as_text(X_HEADER), {}, "");
  piped("TextHeaderToStandardOutput", {"txt2hdr", "-o", "-", "k.txt"}, Y_HEADER, {}, "");
  piped("JoinToStandardOutput", {"join", "-o", "-", "p.hdr", "p.img"}, X_FILE, {}, "");
  piped("HeaderFromStandardInput", {"hdr", "-o", "h", "-"}, "", {{"h", Y_HEADER}},
        Y_HEADER + Y_DATA);
  piped("DataFromStandardInputToStandardOutput", {"img", "-o", "-", "-"}, Y_DATA, {},
        Y_HEADER + Y_DATA);
  // Even after "--" a lone dash means standard input, not a file of that name. The stream has no
  // name ending in .gz, so the compression has to be recognised from the bytes themselves.
  piped("CompressedFromStandardInput", {"img", "-o", "-", "--", "-"}, X_DATA, {}, gzip_of(X_FILE));
  piped("TextFromStandardInput", {"txt2hdr", "-o", "-", "-"}, Y_HEADER, {}, as_text(Y_HEADER));
  // The piece that would give the output its name is the one without a name, hence -o.
  piped("JoinPieceFromStandardInput", {"join", "-o", "j.fit", "-", "p.img"}, "",
        {{"j.fit", X_FILE}}, X_HEADER);
  // Standard input may stand in for any position, not just the first; the other two pieces come
  // from files.
  piped("JoinMiddlePieceFromStandardInput", {"join-imq", "-o", "-", "r.hdr", "-", "r.imq"},
        PRIMARY_ONLY + IMQ_HEADER + IMQ_DATA, {}, IMQ_HEADER);
  // Zero bytes of input are no FITS file. The lambda has just stored a case that expects success,
  // so the two lines after it turn it into a failure, and the message names the source as the dash
  // it was given as.
  piped("EmptyStandardInputIsNoFits", {"img", "-o", "-", "-"}, "", {}, "");
  cases.back().status = 1;
  cases.back().err = err("-: not a FITS file (it does not begin with SIMPLE = T)");
  // A name given with -o is under the same rule as a derived one: an existing file is refused
  // unless -f is given.
  cases.push_back({"ExistingNamedOutputRefused",
                   {"img", "-o", "p.img", "x.fit"},
                   1,
                   "",
                   err("Can't open p.img: File exists"),
                   {{"p.img", X_DATA}}});

  // gzip sources: every operation that reads a FITS file, the same outputs
  // as from the file as it stands.
  cases.push_back({"CompressedHeader", {"hdr", "x.fit.gz"}, 0, "", "", {{"x.hdr", X_HEADER}}});
  // Two endings are dropped to form the name, .gz and then .fit, so the output is x.txt.
  cases.push_back(
      {"CompressedText", {"txt", "x.fit.gz"}, 0, "", "", {{"x.txt", as_text(X_HEADER)}}});
  cases.push_back({"CompressedIbg", {"ibg", "x.fit.gz"}, 0, "", "", {{"x.ibg", X_DATA}}});
  cases.push_back({"CompressedTableSplit",
                   {"split-tab", "t.fits.gz"},
                   0,
                   "",
                   "",
                   {{"t.hdr", PRIMARY_ONLY}, {"t.hdx", TAB_HEADER}, {"t.tab", TAB_DATA}}});
  cases.push_back({"CompressedImqSplit",
                   {"split-imq", "c.fits.gz"},
                   0,
                   "",
                   "",
                   {{"c.hdr", PRIMARY_ONLY}, {"c.hdx", IMQ_HEADER}, {"c.imq", IMQ_DATA}}});
  // A corrupt or cut-short stream is a read failure with zlib's reason, and
  // nothing is made.
  {
    // Three ways to damage the same gzip file: a wrong check sum at the very end, a missing second
    // half, and an unreadable first block.
    std::string corrupt = gzip_of(X_FILE);
    // A gzip file ends in eight bytes, four of CRC-32 and four of length, so size() - 8 is the
    // first byte of the CRC. An exclusive or with a value other than zero is sure to change it.
    corrupt[corrupt.size() - 8] ^= 0x55;  // the CRC of the data
    std::string cut = gzip_of(X_FILE);
    // Half of the file is gone, trailer included, so the stream stops in the middle of the data.
    cut.resize(cut.size() / 2);
    std::string bad_block = gzip_of(X_FILE);
    // The gzip header takes ten bytes when it carries no name or other optional field, so index 10
    // is the start of the deflate data. Of 0x07, binary 111, the lowest bit is BFINAL and the next
    // two give BTYPE 3.
    bad_block[10] = static_cast<char>(0x07);  // the first block: BFINAL 1, BTYPE 3 (reserved)
    for (const auto& [label, file, bytes, message] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"CorruptCheckSum", "bad.fits.gz", corrupt,
              "Can't read bad.fits.gz: incorrect data check"},
             {"CutShort", "cut.fits.gz", cut, "Can't read cut.fits.gz: unexpected end of file"},
             {"InvalidBlock", "blk.fits.gz", bad_block,
              "Can't read blk.fits.gz: invalid block type"},
         }) {
      cases.push_back(
          {"Compressed" + label, {"img", file}, 1, "", err(message), {}, {{file, bytes}}});
      // Looks for the derived name, bad.img for bad.fits.gz. In the check-sum case all of the data
      // decompresses before the mismatch shows, so an output already filled must still not be left
      // behind.
      cases.back().absent = {file.substr(0, file.find('.')) + ".img"};
    }
  }

  // On the command line a FITS source must begin with SIMPLE = T.
  for (const auto& [label, file, bytes, operation] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"Text", "note.txt", "", "hdr"},
           {"Empty", "empty.fit", "", "img"},
           {"SimpleFalse", "f.fit",
            header_of({"SIMPLE  =                    F", "NAXIS   =                    0", "END"}),
            "txt"},
           {"Extension", "e.fit", TAB_HEADER + TAB_DATA, "split-tab"},
           {"CompressedText", "n.txt.gz", gzip_of("This is no FITS file either.\n"), "hdr"},
           {"ShortFirstCard", "s.fit", "SIMPLE  =                    T", "dat"},
       }) {
    std::map<std::string, std::string> before;
    // note.txt and empty.fit are fixtures, and their rows carry an empty string in place of the
    // content. Writing that would empty note.txt, so just files that aren't fixtures are put down.
    if (!fixtures().contains(file)) before[file] = bytes;
    // The rows cover plain text, no bytes at all, SIMPLE = F, a file that begins with XTENSION,
    // compressed text, and a right first card that is shorter than a card's 80 characters. All get
    // the same message with the name as it was given.
    cases.push_back({"NotFits" + label,
                     {operation, file},
                     1,
                     "",
                     err(file + ": not a FITS file (it does not begin with SIMPLE = T)"),
                     {},
                     before});
    // The name is cut at the first dot, so n.txt.gz leads to n.hdr and n.img.
    cases.back().absent = {file.substr(0, file.find('.')) + ".hdr",
                           file.substr(0, file.find('.')) + ".img"};
  }

  // Usage errors: nothing is done.
  auto usage_error = [&](std::string label, std::vector<std::string> args, std::string message) {
    // Status 2, the message followed by the hint, and nothing_made set. The fixtures these command
    // lines name mostly exist, so an operation that started in spite of the mistake would leave a
    // new file.
    cases.push_back(
        {std::move(label), std::move(args), 2, "", usage(message), {}, {}, {}, false, true});
  };
  // An option alone is not enough. Having no words at all is a different case, which starts the
  // menu.
  usage_error("NoOperation", {"-v"}, "no operation given");
  usage_error("OnlyDoubleDash", {"--"}, "no operation given");
  usage_error("UnknownOperation", {"frob", "x.fit"}, "unknown operation 'frob'");
  // The numbers run from 1 to 11. 0 is an answer the menu takes, but it is not an operation on the
  // command line.
  usage_error("ChoiceZero", {"0", "x.fit"}, "unknown operation '0'");
  usage_error("ChoiceTwelve", {"12", "x.fit"}, "unknown operation '12'");
  usage_error("UnknownShortOption", {"hdr", "-z", "x.fit"}, "unknown option '-z'");
  usage_error("UnknownLongOption", {"hdr", "--silent", "x.fit"}, "unknown option '--silent'");
  // The option is known but belongs to another operation, so the message differs from that for an
  // unknown one.
  usage_error("QuietIsForVerify", {"hdr", "-q", "x.fit"},
              "option '-q' does not go with hdr: it is for verify");
  usage_error("DirWithNothingAfter", {"hdr", "x.fit", "-d"}, "option '-d' needs a directory");
  usage_error("LongDirWithNothingAfter", {"hdr", "x.fit", "--dir"},
              "option '--dir' needs a directory");
  // An empty value after the equals sign counts as no value, with the same message as a missing
  // word.
  usage_error("EmptyDir", {"hdr", "--dir=", "x.fit"}, "option '--dir' needs a directory");
  usage_error("ValueForAFlag", {"hdr", "--force=yes", "x.fit"}, "option '--force' takes no value");
  usage_error("NoFile", {"hdr"}, "hdr needs at least one FITS file");
  // The operation was given by number, and the message calls it by its name.
  usage_error("NoTextFile", {"11", "-f"}, "txt2hdr needs at least one TXT file");
  // A join takes any number of pieces from two, or one manifest.
  usage_error("JoinOnePiece", {"join", "p.hdr"},
              "join takes two or more pieces, or one NAME.parts");
  usage_error("JoinNoPiece", {"join"}, "join takes two or more pieces, or one NAME.parts");
  // The pieces are put together as they are. The third is a whole FITS file, so its header and
  // data follow the first two unchanged, and the output is named after the first piece.
  cases.push_back({"JoinThreePieces",
                   {"6", "p.hdr", "p.img", "x.fit"},
                   0,
                   "",
                   "",
                   {{"p.fit", X_HEADER + X_DATA + X_HEADER + X_DATA}},
                   {},
                   {"copycmnd.bat"}});
  // Unlike join, the joins with an extension take exactly three pieces, and the message gives both
  // their kinds and the number received.
  usage_error("TableJoinTwoPieces", {"join-tab", "q.hdr", "q.tab"},
              "join-tab takes 3 files (HDR HDX TAB), not 2");
  usage_error("CompressedJoinFourPieces", {"10", "r.hdr", "r.hdx", "r.imq", "r.imq"},
              "join-imq takes 3 files (HDR HDX IMQ), not 4");
  usage_error("OutputForTwoFiles", {"hdr", "-o", "h", "x.fit", "y.fit"},
              "-o names one output: give hdr one file, not 2");
  // A split makes three files, so -o is refused here whatever it names, standard output included.
  usage_error("OutputForASplit", {"split-tab", "-o", "-", "t.fit"},
              "split-tab makes more than one file; -o names one");
  usage_error("OutputAndDir", {"img", "-o", "i", "-d", "out", "x.fit"},
              "-o names the output itself: give -o or -d, not both");
  usage_error("OutputWithNothingAfter", {"hdr", "x.fit", "-o"}, "option '-o' needs a file name");
  usage_error("EmptyOutput", {"hdr", "--output=", "x.fit"}, "option '--output' needs a file name");
  // A derived name needs the name of an input, which standard input lacks. Giving a directory, as
  // in the next case, does not supply it.
  usage_error("StandardInputWithoutOutput", {"hdr", "-"},
              "standard input ('-') has no name to name the output after: give -o");
  usage_error("StandardInputIntoDir", {"img", "-d", "out", "-"},
              "standard input ('-') has no name to name the output after: give -o");
  // The first piece would use up the stream and leave nothing for the second, so this is caught
  // before any piece is read.
  usage_error("StandardInputTwice", {"join", "-o", "j", "-", "-"},
              "standard input ('-') can be read only once");
  usage_error("SplitOfStandardInput", {"split-imq", "-"},
              "standard input ('-') has no name to name the output after: give -o");
  return cases;
}

// The names of everything below dir, relative to it and with subdirectories such as out included.
// Two of these sets show whether a run added or removed something; they say nothing about content.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.insert(std::filesystem::relative(entry.path(), dir).string());
  }
  return names;
}

class CommandLineTest : public testing::TestWithParam<CliCase> {};

// Sets up the directory, runs the program once and compares everything. The order of the set-up
// matters: fixtures first, then the case's own files over them, then links and modes, and the list
// of names last.
TEST_P(CommandLineTest, StatusOutputErrorsAndFiles) {
  const CliCase& c = GetParam();
  if (c.as_nobody) {
    SKIP_UNLESS_ROOT();
  }
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  // The program may run as another user than the one who made the directory, and must be able to
  // write in it.
  std::filesystem::permissions(dir / "out", std::filesystem::perms::all);
  for (const auto& [name, bytes] : fixtures()) write_file(dir / name, bytes);
  for (const auto& [name, bytes] : c.before) {
    // Makes x1 and x2 for names such as x1/x.fit. For a plain name the parent is the directory
    // itself, and the call does nothing.
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    write_file(dir / name, bytes);
  }
  // The link's text is stored as given, so "y.hdr" is looked up next to the link, whether or not
  // it exists yet.
  for (const auto& [name, text] : c.links) std::filesystem::create_symlink(text, dir / name);
  // After the files are written, because the mode would otherwise stand in the way of writing
  // them.
  if (c.as_nobody) ::chmod((dir / "ro.hdr").c_str(), 0444);
  // Taken after the last preparation and before the run, so that a difference can come from the
  // program alone.
  const std::set<std::string> at_start = names_in(dir.path());

  // The pipe is closed after the case's bytes. With no input the program meets the end at once and
  // cannot wait for more.
  CommandResult run = run_command({.args = c.args,
                                   .directory = dir.path().string(),
                                   .stdin_kind = StandardInput::ended_pipe,
                                   .input = c.input,
                                   .as_nobody = c.as_nobody,
                                   .time_limit_seconds = 20});
  // An assertion that ends the test, since the comparisons below mean nothing for a run that was
  // stopped.
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  for (const auto& [name, bytes] : c.files) {
    EXPECT_EQ(read_file(dir / name), bytes) << name;
  }
  for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(dir / name)) << name;
  // Checked for all cases and not just those that list it in absent: no run may leave its batch
  // file behind.
  EXPECT_FALSE(file_exists(dir / "copycmnd.bat"));
  if (c.nothing_made) {
    EXPECT_EQ(names_in(dir.path()), at_start);
  }
  // Every input is as it was.
  for (const auto& [name, bytes] : fixtures()) {
    // A fixture named in files was compared above, perhaps with new content. The rest must hold
    // their original bytes, so a case that overwrites a fixture through before has to name it in
    // files too.
    if (!c.files.contains(name)) {
      EXPECT_EQ(read_file(dir / name), bytes) << name;
    }
  }
}

// The table is turned into one test per case, named by the case itself instead of by its index.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineTest, testing::ValuesIn(cli_cases()),
                         [](const testing::TestParamInfo<CliCase>& info) {
                           return info.param.name;
                         });

// A name with '+' and a blank taken apart and joined back through the
// command line alone: the same bytes.
TEST(CommandLineNames, PlusAndBlankJoinedBackByteForByte) {
  TempDir dir;
  const std::string source = Y_HEADER + Y_DATA;
  write_file(dir / "a+b c.fit", source);
  std::filesystem::create_directory(dir / "out");
  // The runs build on each other: the first two make the pieces that the third joins. The join
  // goes to out because its derived name, "a+b c.fit", is that of the source, which stands in the
  // starting directory.
  for (std::vector<std::string> args : {std::vector<std::string>{"hdr", "a+b c.fit"},
                                        {"img", "a+b c.fit"},
                                        {"join", "-v", "-d", "out", "a+b c.hdr", "a+b c.img"}}) {
    CommandResult run =
        run_command({.args = args, .directory = dir.path().string(), .time_limit_seconds = 20});
    EXPECT_EQ(run.exit_status, 0) << args.front();
    EXPECT_EQ(run.err, "") << args.front();
  }
  EXPECT_EQ(read_file(dir / "out/a+b c.fit"), source);
  EXPECT_FALSE(file_exists(dir / "copycmnd.bat"));
}

// ----------------------------------------------------------- standard input

// Standard input is never read: a pipe that stays open does not hold the run
// up, and everything in it is still there afterwards.
TEST(CommandLineInput, PipeThatStaysOpenIsNotRead) {
  TempDir dir;
  write_file(dir / "x.fit", X_HEADER + X_DATA);
  // These lines would work as answers to the menu: choice 3, a file, and 0 to leave. A program
  // that fell back to asking would act on them and make x.img, which is why that file must be
  // absent at the end.
  const std::string answers = "3\nx.fit\n\n\n0\n";
  const auto started = std::chrono::steady_clock::now();
  CommandResult run = run_command({.args = {"hdr", "x.fit"},
                                   .directory = dir.path().string(),
                                   .input = answers,
                                   .time_limit_seconds = 20});
  ASSERT_FALSE(run.timed_out) << "the run waited for its standard input";
  // Well below the limit of 20 seconds, so a run that waited for a while and then went on is
  // noticed too.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // Everything put into the pipe is still in it, so not even a first buffer was read ahead.
  EXPECT_EQ(run.unread_input, answers);
  EXPECT_EQ(read_file(dir / "x.hdr"), X_HEADER);
  EXPECT_FALSE(file_exists(dir / "x.img"));
}

// With its standard input closed the program still works, and opens none of
// its files as descriptor 0 to be confused with it.
TEST(CommandLineInput, ClosedStandardInput) {
  TempDir dir;
  write_file(dir / "x.fit", X_HEADER + X_DATA);
  write_file(dir / "y.fit", Y_HEADER + Y_DATA);
  // A newly opened file gets the lowest free descriptor, which is 0 when standard input is closed.
  // Two inputs make the program open and close its files more than once under that condition.
  CommandResult run = run_command({.args = {"img", "-v", "x.fit", "y.fit"},
                                   .directory = dir.path().string(),
                                   .stdin_kind = StandardInput::closed,
                                   .time_limit_seconds = 20});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "x.img\ny.img\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir / "x.img"), X_DATA);
  EXPECT_EQ(read_file(dir / "y.img"), Y_DATA);
}

// -------------------------------------------- standard streams by the shell

struct ShellRun {
  // Stays -1 for a shell that did not end by itself, a value no exit status can have.
  int status = -1;
  std::string err;
};

// Runs a shell line in `dir`, with FITSPARTS standing for the program; its
// standard error is collected.
ShellRun run_shell(const TempDir& dir, const std::string& line) {
  // The line goes into a script, so it can hold quotes and redirections without another layer of
  // quoting. The braces collect the standard error of all its commands, and the newline before the
  // closing brace is needed for the shell to recognise it.
  write_file(dir / "shell.sh",
             "FITSPARTS='" + std::string(FITSPARTS_BINARY) + "'\n{ " + line + "\n} 2> shell.err\n");
  ShellRun run;
  const int status = std::system(("cd '" + dir.path().string() + "' && bash shell.sh").c_str());
  // std::system() gives a wait status, not an exit status, and it has to be unpacked. What comes
  // out belongs to the last command of the line.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = read_file(dir / "shell.err");
  // Both helper files go away after each call, so a test finds just its own files and can call
  // this again.
  std::filesystem::remove(dir / "shell.err");
  std::filesystem::remove(dir / "shell.sh");
  return run;
}

// Standard input that is a FIFO is read as a stream, as a pipe is.
TEST(CommandLineStreams, FromAFifo) {
  TempDir dir;
  write_file(dir / "x.fit", X_HEADER + X_DATA);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening a FIFO waits until the other end is opened too, so the writer runs in the background
  // while the program opens it for reading. The wait at the end makes sure that cat has finished
  // before the shell leaves.
  ShellRun run = run_shell(dir, "cat x.fit > fifo & $FITSPARTS img -o x.img - < fifo; wait");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir / "x.img"), X_DATA);
  // A compressed stream through the FIFO, and a join's piece.
  write_file(dir / "x.fit.gz", gzip_of(X_HEADER + X_DATA));
  write_file(dir / "p.img", X_DATA);
  // The second half depends on the first: x.hdr, taken from the compressed stream, is what goes
  // through the FIFO as the join's first piece.
  run = run_shell(dir,
                  "cat x.fit.gz > fifo & $FITSPARTS hdr -o x.hdr - < fifo; wait; "
                  "cat x.hdr > fifo & $FITSPARTS join -o j.fit - p.img < fifo; wait");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir / "x.hdr"), X_HEADER);
  EXPECT_EQ(read_file(dir / "j.fit"), X_HEADER + X_DATA);
}

// -o - into a pipe: the output's bytes alone, whatever the size; and a
// standard output that is the input's own file is refused, not read as it
// grows.
TEST(CommandLineStreams, StandardOutputIntoAPipeAndOntoItsInput) {
  TempDir dir;
  // 3 MiB is far more than a pipe holds, so the program has to go on writing while cat reads. The
  // header still says 5000 bytes, and the test expects everything after the header to come out.
  const std::string data = pattern_bytes(3 << 20, 5);
  write_file(dir / "x.fit", X_HEADER + data);
  ShellRun run = run_shell(dir, "$FITSPARTS img -v -o - x.fit | cat > piped.img");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Compared inside EXPECT_TRUE, so a failure does not print megabytes of data.
  EXPECT_TRUE(read_file(dir / "piped.img") == data);

  // Appending leaves the input whole when the shell opens it, whereas a plain redirection would
  // empty it before the program starts. The program's status goes to a file because echo, the last
  // command, decides the status of the shell.
  run = run_shell(dir, "$FITSPARTS img -o - x.fit >> x.fit; echo $? > status");
  EXPECT_EQ(read_file(dir / "status"), "1\n");
  EXPECT_EQ(run.err, err("Can't open -: Is the same file as the input"));
  EXPECT_TRUE(read_file(dir / "x.fit") == X_HEADER + data);
}

// ------------------------------------------------- real files, compressed

struct CompressedRun {
  const char* kind;  // of make_fixture.py
  std::vector<const char*> operations;
  // Empty when an operation makes one file whose extension is its own name, as hdr makes x.hdr.
  // Those operations are tried from standard input as well, which needs a single output to name.
  std::vector<const char*> outputs;  // extensions each run of them makes
};

// Files made by astropy, compressed with gzip: each operation gives from
// x.fits.gz (and from the same bytes on standard input) exactly what it
// gives from x.fits.
TEST(CommandLineCompressed, AstropyFilesGiveTheSameOutputsAsUncompressed) {
  REQUIRE_FITS_ORACLES();
  for (const CompressedRun& c : std::vector<CompressedRun>{
           {"image_multiblock", {"hdr", "txt", "img", "ibg", "dat"}, {}},
           {"image_with_extensions", {"hdr", "img"}, {}},
           {"long_string", {"txt"}, {}},
           {"bintable", {"split-tab"}, {"hdr", "hdx", "tab"}},
           // Known only by ZIMAGE = T: its header is read twice, the second
           // time after decoding again from the start.
           {"compressed", {"split-imq"}, {"hdr", "hdx", "imq"}},
           {"compressed_marked", {"split-imq"}, {"hdr", "hdx", "imq"}},
       }) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    make_fits_fixture(c.kind, dir / "x.fits");
    write_file(dir / "x.fits.gz", gzip_of(read_file(dir / "x.fits")));
    // The three ways of reading make files of the same names, so each gets a directory of its own
    // and none is refused as existing.
    for (const char* sub : {"plain", "gz", "piped"}) std::filesystem::create_directory(dir / sub);
    for (const char* operation : c.operations) {
      SCOPED_TRACE(operation);
      for (const auto& [sub, input] :
           {std::pair{"plain", "x.fits"}, std::pair{"gz", "x.fits.gz"}}) {
        CommandResult run =
            run_command({.args = {operation, "-d", sub, input}, .directory = dir.path().string()});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
      }
      std::vector<std::string> made;
      if (c.outputs.empty()) {
        const std::string ext = operation;
        made.push_back("x." + ext);
        // One output: from standard input too (held whole in the pipe).
        ASSERT_LT(std::filesystem::file_size(dir / "x.fits.gz"), 60000u);
        // The same compressed bytes without a name. The limit of 60000 bytes above keeps them
        // below the 65536 that a Linux pipe usually holds, so they can be put in all at once.
        CommandResult piped = run_command({.args = {operation, "-o", "piped/x." + ext, "-"},
                                           .directory = dir.path().string(),
                                           .stdin_kind = StandardInput::ended_pipe,
                                           .input = read_file(dir / "x.fits.gz")});
        EXPECT_EQ(piped.exit_status, 0) << piped.err;
        EXPECT_TRUE(read_file(dir / ("piped/x." + ext)) == read_file(dir / ("plain/x." + ext)));
      } else {
        for (const char* ext : c.outputs) made.push_back(std::string("x.") + ext);
      }
      for (const std::string& name : made) {
        const std::string plain = read_file(dir / ("plain/" + name));
        // A file that could not be read gives a text of this beginning. If both outputs were
        // missing, the two texts could agree and the comparison below would pass.
        EXPECT_FALSE(plain.starts_with("<missing")) << name;
        EXPECT_TRUE(read_file(dir / ("gz/" + name)) == plain) << name;
      }
    }
  }
}

// ------------------------------------------------------ large gzip sources

// A gzip file of `header`, then `mib` MiB of zeros, then `tail`, made in
// moments: a MiB of zeros deflated and ended by a full flush is the same
// bytes every time, so it is written once per MiB, and the trailer's check
// sum and length are worked out from the pieces.
void write_large_gzip(const std::string& path, const std::string& header, uint64_t mib,
                      const std::string& tail) {
  // Zeroed because zlib looks at the allocator fields during initialisation, and null there
  // selects its own.
  z_stream z{};
  // 15 is the largest window, 32 KiB, and adding 16 asks for the gzip header and trailer instead
  // of zlib's.
  ASSERT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Compresses one piece completely in a single call and returns the bytes it produced. The stream
  // goes on from piece to piece, so the order of the calls is the order in the file.
  auto deflated = [&](const std::string& in, int flush) {
    // The bound is meant for a stream finished in one call, and a flush adds a few bytes of its
    // own, so there is some room to spare.
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // A flush ends in Z_OK and the final piece in Z_STREAM_END, and both are right. That all input
    // was consumed is checked separately.
    EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  const std::string zeros(1 << 20, '\0');
  // Carries the gzip header as well as the FITS header. The full flush ends on a whole byte and
  // makes zlib forget what came before, so the next piece doesn't refer back to this one.
  const std::string start = deflated(header, Z_FULL_FLUSH);
  const std::string one = deflated(zeros, Z_FULL_FLUSH);
  // The method rests on this: the second MiB must compress to the same bytes as the first,
  // otherwise copies of one could not be strung together.
  ASSERT_EQ(deflated(zeros, Z_FULL_FLUSH), one);
  std::string end = deflated(tail, Z_FINISH);
  deflateEnd(&z);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(header.data()), header.size());
  const uLong crc_zeros = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  // Works out the check sum of two joined pieces from their own sums and the length of the second,
  // so gigabytes of zeros are never gone through.
  for (uint64_t i = 0; i < mib; ++i) crc = crc32_combine(crc, crc_zeros, zeros.size());
  crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(tail.data()), tail.size()),
                      tail.size());
  const uint64_t length = header.size() + (mib << 20) + tail.size();
  ASSERT_GE(end.size(), 8u);
  // zlib filled the trailer for what it saw: the header, two MiB of zeros and the tail. Both
  // numbers are replaced, lowest byte first, and of the length just the low 32 bits fit. With 4099
  // MiB and a header and tail of 2880 bytes each, the field holds 3145728 + 5760 = 3151488.
  for (int i = 0; i < 4; ++i) {
    end[end.size() - 8 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    end[end.size() - 4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  std::string all = start;
  all.reserve(start.size() + one.size() * mib + end.size());
  for (uint64_t i = 0; i < mib; ++i) all += one;
  all += end;
  write_file(path, all);
}

// A source of more than 4 GiB decompressed (its length in the gzip trailer
// is that modulo 2^32), taken out through a pipe: every byte counted and
// the end where it belongs; and its header alone reads only the start.
TEST(CommandLineLargeGzip, MoreThanFourGiBDecompressed) {
  TempDir dir;
  // 4099 MiB passes 2^32 bytes by 3 MiB, so a count kept in 32 bits would come out small instead
  // of merely near the limit.
  const uint64_t mib = (uint64_t{4} << 10) + 3;  // 4 GiB and 3 MiB
  const std::string tail = pattern_bytes(2880, 9);
  write_large_gzip(dir / "big.fits.gz", X_HEADER, mib, tail);
  ASSERT_LT(std::filesystem::file_size(dir / "big.fits.gz"), uint64_t{64} << 20);

  // Standard error goes to a file, so the pipe carries the output's bytes alone.
  const std::string command = "cd '" + dir.path().string() + "' && '" + FITSPARTS_BINARY +
                              "' img -o - big.fits.gz 2> img.err";
  // The output is checked as it passes through, so more than 4 GiB need neither disk nor memory.
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<char> buffer(1 << 20);
  const std::vector<char> zeros(buffer.size(), 0);
  const uint64_t zero_bytes = mib << 20;
  uint64_t count = 0;
  bool zeros_only = true;
  std::string last;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    // The part of this buffer that still belongs to the zeros. If 1000 zeros remain and 3880 bytes
    // arrive, the first 1000 are compared here and the other 2880 go to the tail below.
    if (count < zero_bytes) {
      const size_t upto = static_cast<size_t>(std::min<uint64_t>(n, zero_bytes - count));
      if (std::memcmp(buffer.data(), zeros.data(), upto) != 0) zeros_only = false;
    }
    if (count + n > zero_bytes) {
      // 0 once the zeros are over, otherwise the place in this buffer where they end. In the
      // example above that is 1000.
      const size_t from = count >= zero_bytes ? 0 : static_cast<size_t>(zero_bytes - count);
      last.append(buffer.data() + from, n - from);
    }
    count += n;
  }
  // Waits for the program to end, so the status is final and img.err is complete before it is
  // read.
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "img.err");
  EXPECT_EQ(read_file(dir / "img.err"), "");
  EXPECT_EQ(count, zero_bytes + tail.size());
  EXPECT_TRUE(zeros_only);
  EXPECT_TRUE(last == tail);

  // The header of it: only the first piece of the compressed file is read.
  // (A leak check can't run under strace.)
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  // Options already set for the sanitizer are kept, and the new one is added after a colon. The
  // trace is limited to the two calls that the loop below understands.
  const std::string traced = "cd '" + dir.path().string() +
                             "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                             "strace -e trace=openat,read -o trace.txt '" +
                             FITSPARTS_BINARY + "' hdr big.fits.gz";
  ASSERT_EQ(std::system(traced.c_str()), 0);
  EXPECT_EQ(read_file(dir / "big.hdr"), X_HEADER);
  // openat(AT_FDCWD, "big.fits.gz", O_RDONLY|...) = 3, then read(3, ...) = N.
  std::istringstream trace(read_file(dir / "trace.txt"));
  std::string line, fd;
  uint64_t bytes_read = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.find("\"big.fits.gz\"") != std::string::npos &&
        line.find(" = ") != std::string::npos) {
      // The text after the last " = " is the call's result, here the descriptor. Searching from
      // the end matters, since the arguments may contain the same characters.
      fd = line.substr(line.rfind(" = ") + 3);
    } else if (!fd.empty() && line.starts_with("read(" + fd + ",")) {
      // The comma in the pattern keeps descriptor 3 from matching 30. The result of each read is
      // added up, and stoull stops at the first character that isn't a digit.
      bytes_read += std::stoull(line.substr(line.rfind(" = ") + 3));
    }
  }
  // If the opening were not recognised in the trace, no read would be counted and the upper limit
  // below would hold without meaning anything.
  ASSERT_FALSE(fd.empty()) << read_file(dir / "trace.txt");
  EXPECT_GT(bytes_read, 0u);
  std::cout << "hdr read " << bytes_read << " bytes of the compressed file\n";
  // A fixed limit that doesn't grow with the source: the header must come from the beginning,
  // without decompressing the data behind it.
  EXPECT_LE(bytes_read, 16384u) << "of " << std::filesystem::file_size(dir / "big.fits.gz");
}

// ------------------------------------------------------------ help, version

TEST(CommandLineHelp, HelpOnStandardOutputAndSuccess) {
  // The option wins wherever it stands, whether after an operation that has no file or with no
  // operation at all, both of which are otherwise mistakes.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"hdr", "--help"}, {"-v", "-h", "x.fit"}}) {
    CommandResult run = run_command({.args = args, .time_limit_seconds = 20});
    EXPECT_EQ(run.exit_status, 0) << args.front();
    EXPECT_TRUE(run.out.starts_with("Usage: fitsparts\n")) << run.out;
    EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

TEST(CommandLineHelp, VersionIsTheProjectVersion) {
  CommandResult run = run_command({.args = {"--version"}, .time_limit_seconds = 20});
  EXPECT_EQ(run.exit_status, 0);
  // The expected number comes from the build, so a new version needs no change here.
  EXPECT_EQ(run.out, std::string("fitsparts ") + FITSPARTS_PROJECT_VERSION + "\n");
  EXPECT_EQ(run.err, "");
}

// ------------------------------------------------ standard output failures

// What the program printed on standard output was lost (a full device, a
// closed standard output): the run fails, and says so on standard error.
TEST(StandardOutputFailure, IsAWriteErrorAndAFailedRun) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // none: the menu, given "0"
    int status;
  };
  // The lost text makes a run of an operation or of the menu fail with 1, while --help and
  // --version end with 2.
  const Case cases[] = {
      {"-v", {"hdr", "-v", "-f", "x.fit"}, 1},
      {"--help", {"--help"}, 2},
      {"--version", {"--version"}, 2},
      {"the menu's screen", {}, 1},
  };
  // Writing to /dev/full fails as on a full disk. The empty name stands for closing descriptor 1,
  // where a write fails because the descriptor isn't open.
  const std::pair<const char*, const char*> outputs[] = {
      {"/dev/full", "No space left on device"}, {"", "Bad file descriptor"},  // closed
  };
  for (const Case& c : cases) {
    for (const auto& [device, reason] : outputs) {
      SCOPED_TRACE(std::string(c.what) + " to " + (*device ? device : "a closed standard output"));
      // A fresh directory for each pair, with plain relative names used from here on. The child
      // opens "answers" by such a name too, so the current directory must be this one.
      TempDir dir;
      write_file("x.fit", X_HEADER + X_DATA);
      write_file("answers", "0\n");
      int err_pipe[2];
      ASSERT_EQ(::pipe(err_pipe), 0);
      // These strings own the text that argv points to, so args must not change once the pointers
      // have been taken.
      std::vector<std::string> args = {FITSPARTS_BINARY};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      // execv() finds the end of the list by this null pointer.
      argv.push_back(nullptr);
      // Started by hand because descriptor 1 has to be the full device or closed before the
      // program begins.
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int in = ::open("answers", O_RDONLY);
        // The child leaves through _exit(), so it neither runs the test program's exit handlers
        // nor flushes its copied buffers. 126 means that the set-up failed and 127 that the
        // program could not be started; no case expects either.
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(err_pipe[1], 2) < 0) ::_exit(126);
        if (*device) {
          const int out = ::open(device, O_WRONLY);
          if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
        } else {
          ::close(1);
        }
        ::execv(FITSPARTS_BINARY, argv.data());
        ::_exit(127);
      }
      ::close(err_pipe[1]);
      // The parent has closed its own writing end above. Otherwise the loop would never see the
      // end of the pipe, even after the child is gone.
      std::string said;
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0) said.append(buffer, n);
      ::close(err_pipe[0]);
      int status = 0;
      // Called after the pipe has been read to its end, so a child that writes a lot can't be
      // stuck on a full pipe while the parent waits for it.
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.status);
      EXPECT_EQ(said, err(std::string("write error: ") + reason));
      if (!c.args.empty() && c.args.front() == "hdr") {
        // Losing the listing must not cost the output. With descriptor 1 closed, a file opened
        // next could receive that number, so the exact bytes also show that no path was printed
        // into the header.
        EXPECT_EQ(read_file("x.hdr"), X_HEADER) << "the output itself was made";
      }
    }
  }
}

// zlib is loaded at the first gzip source: where it can't be, that source
// fails to read, saying why, and nothing is made; a run that meets none
// never needs it.
TEST(CompressedSources, WithoutZlibFailToReadAndOthersStillWork) {
  TempDir dir;
  write_file("g.fits.gz", gzip_of(X_HEADER + X_DATA));
  write_file("x.fits", X_HEADER + X_DATA);
  std::filesystem::create_directory("lib");
  // The loader searches LD_LIBRARY_PATH before the system's directories, so it finds this text
  // file under the library's name and cannot load it.
  write_file("lib/libz.so.1", "no library");
  // Applied to the two runs below and not to the test itself, which needs zlib to make the
  // compressed source.
  const std::vector<std::pair<std::string, std::string>> no_zlib = {
      {"LD_LIBRARY_PATH", dir / "lib"}};
  const CommandResult compressed =
      run_command({.args = {"img", "g.fits.gz"}, .environment = no_zlib});
  EXPECT_EQ(compressed.exit_status, 1);
  EXPECT_EQ(compressed.err, err("Can't read g.fits.gz: zlib (libz.so.1) could not be loaded"));
  EXPECT_FALSE(file_exists("g.img"));
  // Same environment, uncompressed source. A program bound to zlib at its start would already fail
  // here, so success shows that the library is asked for when a gzip source turns up.
  const CommandResult plain = run_command({.args = {"img", "x.fits"}, .environment = no_zlib});
  EXPECT_EQ(plain.exit_status, 0) << plain.err;
  EXPECT_EQ(read_file("x.img"), X_DATA);
}

}  // namespace

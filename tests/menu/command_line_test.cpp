// The command line through the real program: each case's exit status,
// standard output and standard error exactly, and the files it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string TRY = "Try 'fitsparts --help'.\n";

std::string err(const std::string& text) { return "fitsparts: " + text + "\n"; }
std::string usage(const std::string& text) { return err(text) + TRY; }

const std::string X_HEADER =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    1", "NAXIS1  =                 5000", "END"});
const std::string X_DATA = pattern_bytes(5760, 1);
const std::string Y_HEADER =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    1", "NAXIS1  =                 2000", "END"});
const std::string Y_DATA = pattern_bytes(2880, 2);

const std::string PRIMARY_ONLY =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    0", "EXTEND  =                    T", "END"});
std::string extension_header(const char* first_card) {
  return header_of({first_card, "BITPIX  =                    8", "NAXIS   =                    2",
                    "NAXIS1  =                   16", "NAXIS2  =                  180",
                    "PCOUNT  =                    0", "GCOUNT  =                    1",
                    "TFIELDS =                    1", "TFORM1  = '16B     '", "END"});
}
const std::string TAB_HEADER = extension_header("XTENSION= 'BINTABLE'");
const std::string TAB_DATA = pattern_bytes(2880, 3);
const std::string IMQ_HEADER =
    extension_header("XTENSION= 'BINTABLE'           / COMPRESSED image");
const std::string IMQ_DATA = pattern_bytes(2880, 4);

// The header as choice 2 writes it: the first 79 characters of each card
// and CR LF.
std::string as_text(const std::string& header) {
  std::string text;
  for (size_t at = 0; at < header.size(); at += 80) text += header.substr(at, 79) + "\r\n";
  return text;
}

// Every case starts from these files, in a fresh directory with an empty
// subdirectory out/.
const std::map<std::string, std::string>& fixtures() {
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
  };
  return files;
}

struct CliCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  // Files the run must leave with these bytes (made, or kept as they were).
  std::map<std::string, std::string> files;
  // Files written before the run, over or beside the fixtures.
  std::map<std::string, std::string> before = {};
  // Files that must not be there afterwards.
  std::vector<std::string> absent = {};
  bool as_nobody = false;
  // Nothing at all may be made: the directory ends as it began.
  bool nothing_made = false;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

struct OperationRun {
  const char* number;
  const char* name;
  std::vector<std::string> inputs;
  std::map<std::string, std::string> made;
};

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

std::vector<CliCase> cli_cases() {
  std::vector<CliCase> cases;
  // Every operation, by number and by name; success is silent.
  for (const OperationRun& run : every_operation()) {
    for (const char* word : {run.number, run.name}) {
      std::vector<std::string> args = {word};
      args.insert(args.end(), run.inputs.begin(), run.inputs.end());
      std::string label = std::string(word == run.number ? "Number" : "Name") + run.name;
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
    for (const auto& [file, bytes] : run.made) {
      listed += "out/" + file + "\n";
      made["out/" + file] = bytes;
    }
    std::string label = std::string("VerboseIntoDir") + run.name;
    std::erase(label, '-');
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
  cases.push_back(
      {"DirJoinedToShort", {"img", "-dout/", "x.fit"}, 0, "", "", {{"out/x.img", X_DATA}}});
  cases.push_back({"OptionsBeforeOperation",
                   {"-v", "-d", "out", "hdr", "x.fit"},
                   0,
                   "out/x.hdr\n",
                   "",
                   {{"out/x.hdr", X_HEADER}}});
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
  cases.push_back(
      {"SameOutputFromNamesThatDifferInWhatNamingDrops",
       {"hdr", "-f", "-v", "obs_2024-03-01T10:20:30.fits", "obs_2024-03-01T11:22:30.fits"},
       1,
       "30.fhdr\n",
       err("Can't open 30.fhdr: made from obs_2024-03-01T10:20:30.fits earlier in "
           "this run, not made again from obs_2024-03-01T11:22:30.fits"),
       {{"30.fhdr", X_HEADER}},
       {{"obs_2024-03-01T10:20:30.fits", X_HEADER + X_DATA},
        {"obs_2024-03-01T11:22:30.fits", Y_HEADER + Y_DATA}}});
  // Without -f too, and the same input named twice: the first is made, the
  // second refused, not taken for an output that stood before.
  cases.push_back({"SameInputTwice",
                   {"img", "x.fit", "./x.fit"},
                   1,
                   "",
                   err("Can't open x.img: made from x.fit earlier in this run, not made again "
                       "from ./x.fit"),
                   {{"x.img", X_DATA}}});

  cases.push_back({"SecondOfThreeMissing",
                   {"img", "-v", "x.fit", "missing.fit", "y.fit"},
                   1,
                   "x.img\ny.img\n",
                   err("Can't open missing.fit: No such file or directory"),
                   {{"x.img", X_DATA}, {"y.img", Y_DATA}},
                   {},
                   {"missing.img"}});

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
  cases.push_back({"OutputThatIsTheInputRefusedEvenWithForce",
                   {"txt2hdr", "-f", "z.hdr"},
                   1,
                   "",
                   err("Can't open z.hdr: Is the same file as the input"),
                   {{"z.hdr", as_text(Y_HEADER)}},
                   {{"z.hdr", as_text(Y_HEADER)}}});
  cases.push_back({"ReadOnlyOutputRefusedEvenWithForce",
                   {"hdr", "-f", "ro.fit"},
                   1,
                   "",
                   err("Can't open ro.hdr: Permission denied"),
                   {{"ro.hdr", "old"}},
                   {{"ro.fit", X_HEADER + X_DATA}, {"ro.hdr", "old"}},
                   {},
                   true});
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
  cases.push_back({"JoinNamesWithBackslashAndColon",
                   {"join", "-v", "-d", "out", "h\\x.hdr", "d:x.img"},
                   0,
                   "out/x.fit\n",
                   "",
                   {{"out/x.fit", Y_HEADER + Y_DATA}},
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
  cases.push_back({"JoinNameWithQuoteRefused",
                   {"join", "q\"x.hdr", "p.img"},
                   1,
                   "",
                   err("Can't open q\"x.hdr"),
                   {},
                   {{"q\"x.hdr", Y_HEADER}},
                   {"q\"x.fit"}});

  // Usage errors: nothing is done.
  auto usage_error = [&](std::string label, std::vector<std::string> args, std::string message) {
    cases.push_back(
        {std::move(label), std::move(args), 2, "", usage(message), {}, {}, {}, false, true});
  };
  usage_error("NoOperation", {"-v"}, "no operation given");
  usage_error("OnlyDoubleDash", {"--"}, "no operation given");
  usage_error("UnknownOperation", {"frob", "x.fit"}, "unknown operation 'frob'");
  usage_error("ChoiceZero", {"0", "x.fit"}, "unknown operation '0'");
  usage_error("ChoiceTwelve", {"12", "x.fit"}, "unknown operation '12'");
  usage_error("UnknownShortOption", {"hdr", "-z", "x.fit"}, "unknown option '-z'");
  usage_error("UnknownLongOption", {"hdr", "--silent", "x.fit"}, "unknown option '--silent'");
  usage_error("QuietIsForVerify", {"hdr", "-q", "x.fit"},
              "option '-q' does not go with hdr: it is for verify");
  usage_error("DirWithNothingAfter", {"hdr", "x.fit", "-d"}, "option '-d' needs a directory");
  usage_error("LongDirWithNothingAfter", {"hdr", "x.fit", "--dir"},
              "option '--dir' needs a directory");
  usage_error("EmptyDir", {"hdr", "--dir=", "x.fit"}, "option '--dir' needs a directory");
  usage_error("ValueForAFlag", {"hdr", "--force=yes", "x.fit"}, "option '--force' takes no value");
  usage_error("NoFile", {"hdr"}, "hdr needs at least one FITS file");
  usage_error("NoTextFile", {"11", "-f"}, "txt2hdr needs at least one TXT file");
  // A join takes any number of pieces from two, or one manifest.
  usage_error("JoinOnePiece", {"join", "p.hdr"},
              "join takes two or more pieces, or one NAME.parts");
  usage_error("JoinNoPiece", {"join"}, "join takes two or more pieces, or one NAME.parts");
  cases.push_back({"JoinThreePieces",
                   {"6", "p.hdr", "p.img", "x.fit"},
                   0,
                   "",
                   "",
                   {{"p.fit", X_HEADER + X_DATA + X_HEADER + X_DATA}},
                   {},
                   {"copycmnd.bat"}});
  usage_error("TableJoinTwoPieces", {"join-tab", "q.hdr", "q.tab"},
              "join-tab takes 3 files (HDR HDX TAB), not 2");
  usage_error("CompressedJoinFourPieces", {"10", "r.hdr", "r.hdx", "r.imq", "r.imq"},
              "join-imq takes 3 files (HDR HDX IMQ), not 4");
  return cases;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.insert(std::filesystem::relative(entry.path(), dir).string());
  }
  return names;
}

class CommandLineTest : public testing::TestWithParam<CliCase> {};

TEST_P(CommandLineTest, StatusOutputErrorsAndFiles) {
  const CliCase& c = GetParam();
  if (c.as_nobody) {
    SKIP_UNLESS_ROOT();
  }
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  std::filesystem::permissions(dir / "out", std::filesystem::perms::all);
  for (const auto& [name, bytes] : fixtures()) write_file(dir / name, bytes);
  for (const auto& [name, bytes] : c.before) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    write_file(dir / name, bytes);
  }
  if (c.as_nobody) ::chmod((dir / "ro.hdr").c_str(), 0444);
  const std::set<std::string> at_start = names_in(dir.path());

  CommandResult run = run_command({.args = c.args,
                                   .directory = dir.path().string(),
                                   .as_nobody = c.as_nobody,
                                   .time_limit_seconds = 20});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  for (const auto& [name, bytes] : c.files) {
    EXPECT_EQ(read_file(dir / name), bytes) << name;
  }
  for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(dir / name)) << name;
  EXPECT_FALSE(file_exists(dir / "copycmnd.bat"));
  if (c.nothing_made) {
    EXPECT_EQ(names_in(dir.path()), at_start);
  }
  // Every input is as it was.
  for (const auto& [name, bytes] : fixtures()) {
    if (!c.files.contains(name)) {
      EXPECT_EQ(read_file(dir / name), bytes) << name;
    }
  }
}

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
  const std::string answers = "3\nx.fit\n\n\n0\n";
  const auto started = std::chrono::steady_clock::now();
  CommandResult run = run_command({.args = {"hdr", "x.fit"},
                                   .directory = dir.path().string(),
                                   .input = answers,
                                   .time_limit_seconds = 20});
  ASSERT_FALSE(run.timed_out) << "the run waited for its standard input";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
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

// ------------------------------------------------------------ help, version

TEST(CommandLineHelp, HelpOnStandardOutputAndSuccess) {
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
  const Case cases[] = {
      {"-v", {"hdr", "-v", "-f", "x.fit"}, 1},
      {"--help", {"--help"}, 2},
      {"--version", {"--version"}, 2},
      {"the menu's screen", {}, 1},
  };
  const std::pair<const char*, const char*> outputs[] = {
      {"/dev/full", "No space left on device"}, {"", "Bad file descriptor"},  // closed
  };
  for (const Case& c : cases) {
    for (const auto& [device, reason] : outputs) {
      SCOPED_TRACE(std::string(c.what) + " to " + (*device ? device : "a closed standard output"));
      TempDir dir;
      write_file("x.fit", X_HEADER + X_DATA);
      write_file("answers", "0\n");
      int err_pipe[2];
      ASSERT_EQ(::pipe(err_pipe), 0);
      std::vector<std::string> args = {FITSPARTS_BINARY};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int in = ::open("answers", O_RDONLY);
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
      std::string said;
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0) said.append(buffer, n);
      ::close(err_pipe[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.status);
      EXPECT_EQ(said, err(std::string("write error: ") + reason));
      if (!c.args.empty() && c.args.front() == "hdr") {
        EXPECT_EQ(read_file("x.hdr"), X_HEADER) << "the output itself was made";
      }
    }
  }
}

}  // namespace

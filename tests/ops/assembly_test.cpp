// Choices 6, 8 and 10: pieces joined into a .FIT through the copy batch
// file, driven through the real program.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "console/batch_turn.h"
#include "console/front_end.h"
#include "files/output_name.h"
#include "ops/operations.h"
#include "in_child.h"
#include "test_support.h"

namespace {

struct JoinKind {
  int choice;
  std::vector<std::string> prompts;  // header first, data last
  const char* data_extension;
};

const JoinKind HEADER_AND_DATA = {6, {JOIN_HDR_PROMPT, JOIN_DATA_PROMPT}, "img"};
const JoinKind TABLE_PIECES = {8, {PIECE_HDR_PROMPT, PIECE_HDX_PROMPT, PIECE_TAB_PROMPT}, "tab"};
const JoinKind COMPRESSED_PIECES = {
    10, {PIECE_HDR_PROMPT, PIECE_HDX_PROMPT, PIECE_IMQ_PROMPT}, "imq"};

void PrintTo(const JoinKind* kind, std::ostream* os) { *os << "choice " << kind->choice; }

// The prompts up to and including the one for input `count` - 1.
std::string prompts(const JoinKind& kind, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += kind.prompts[i];
  return s;
}

// The choice, one name per prompt, the directory answer (a keystroke, then
// the rest as a word; "" for Enter), a key, then 0.
std::string answers(const JoinKind& kind, const std::vector<std::string>& names,
                    const std::string& directory = "") {
  std::string s = std::to_string(kind.choice) + "\n";
  for (const std::string& name : names) s += name + "\n";
  return s + directory + "\n\n0\n";
}

// The names up to the one that ends the operation.
std::vector<std::string> answered(const std::vector<std::string>& names, size_t count) {
  return {names.begin(), names.begin() + static_cast<long>(count)};
}

// What the directory answer echoes: its keystroke (CR for Enter).
std::string echo_of(const std::string& directory) {
  return directory.empty() ? "\r" : directory.substr(0, 1);
}

std::set<std::string> entries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every run leaves no batch file behind, whatever happened.
RunResult run_join(const RunOptions& options) {
  RunResult run = run_program(options);
  EXPECT_FALSE(file_exists("copycmnd.bat")) << "the batch file was left behind";
  return run;
}

// Pieces with the bytes a text translation would damage.
std::vector<std::string> piece_bytes(size_t count) {
  std::vector<std::string> bytes = {header_of({"SIMPLE  =                    T", "END"}),
                                    header_of({"XTENSION= 'BINTABLE'", "END"}),
                                    pattern_bytes(9001, 7)};
  if (count == 2) bytes.erase(bytes.begin() + 1);
  return bytes;
}

std::vector<std::string> piece_names(const JoinKind& kind) {
  if (kind.prompts.size() == 2) return {"b:x1.hdr", std::string("b:y2.") + kind.data_extension};
  return {"b:x1.hdr", "b:z3.hdx", std::string("b:y2.") + kind.data_extension};
}

std::string joined(const std::vector<std::string>& bytes) {
  std::string all;
  for (const std::string& b : bytes) all += b;
  return all;
}

// Writes the pieces of a join and returns their names.
std::vector<std::string> write_pieces(const JoinKind& kind) {
  std::vector<std::string> names = piece_names(kind);
  std::vector<std::string> bytes = piece_bytes(names.size());
  for (size_t i = 0; i < names.size(); ++i) write_file(names[i], bytes[i]);
  return names;
}

class JoinTest : public ::testing::TestWithParam<const JoinKind*> {};

// The output is named after the header, not the data: b:x1.hdr and b:y2.img
// give x1.fit, and it holds the pieces' bytes one after another.
TEST_P(JoinTest, MakesTheFitFromThePiecesInOrder) {
  const JoinKind& kind = *GetParam();
  TempDir dir;
  const std::vector<std::string> names = write_pieces(kind);

  RunResult run = run_join({.input = answers(kind, names)});

  EXPECT_EQ(run.output,
            transcript(prompts(kind, names.size()) + FIT_DIR_PROMPT + "\r" + COPIED, false));
  EXPECT_EQ(read_file("x1.fit"), joined(piece_bytes(names.size())));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(read_file(names[i]), piece_bytes(names.size())[i]);
  }
  EXPECT_EQ(run.exit_status, 0);
}

TEST_P(JoinTest, ReplacesAnExistingFit) {
  const JoinKind& kind = *GetParam();
  TempDir dir;
  const std::vector<std::string> names = write_pieces(kind);
  write_file("x1.fit", std::string(40000, 'z'));

  RunResult run = run_join({.input = answers(kind, names)});

  EXPECT_EQ(run.output,
            transcript(prompts(kind, names.size()) + FIT_DIR_PROMPT + "\r" + COPIED, false));
  EXPECT_EQ(read_file("x1.fit"), joined(piece_bytes(names.size())));
}

// Each missing input is named as typed when its own prompt has been
// answered, later prompts are not shown, and nothing is created.
TEST_P(JoinTest, MissingInputIsNamedAndNothingIsCreated) {
  const JoinKind& kind = *GetParam();
  for (size_t missing = 0; missing < kind.prompts.size(); ++missing) {
    SCOPED_TRACE(missing);
    TempDir dir;
    std::vector<std::string> names = write_pieces(kind);
    ASSERT_EQ(::unlink(names[missing].c_str()), 0);
    const std::set<std::string> before = entries();

    RunResult run = run_join({.input = answers(kind, answered(names, missing + 1))});

    EXPECT_EQ(run.output,
              transcript(prompts(kind, missing + 1) + "Can't open " + names[missing] + "\n", true));
    EXPECT_EQ(entries(), before);
  }
}

// Names holding '+' go into the copy line between double quotes and are
// joined like any other; a '"' can't be carried there and is refused as
// soon as it is read (a piece) or composed (the output), before anything
// is made.
TEST_P(JoinTest, NameWithPlusIsJoinedByteForByte) {
  const JoinKind& kind = *GetParam();
  for (size_t at = 0; at < kind.prompts.size(); ++at) {
    SCOPED_TRACE(at);
    TempDir dir;
    std::vector<std::string> names = write_pieces(kind);
    // Without the drive, so that the header's '+' reaches the output's name.
    const std::string plus_name = "a+" + names[at].substr(2);
    std::filesystem::rename(names[at], plus_name);
    names[at] = plus_name;
    const std::string made = at == 0 ? "a+x1.fit" : "x1.fit";

    RunResult run = run_join({.input = answers(kind, names)});

    EXPECT_EQ(run.output,
              transcript(prompts(kind, names.size()) + FIT_DIR_PROMPT + "\r" + COPIED, false));
    EXPECT_EQ(read_file(made), joined(piece_bytes(names.size())));
  }
}

TEST_P(JoinTest, NameWithDoubleQuoteIsRefusedBeforeAnythingIsCreated) {
  const JoinKind& kind = *GetParam();
  for (size_t at = 0; at < kind.prompts.size(); ++at) {
    SCOPED_TRACE(at);
    TempDir dir;
    std::vector<std::string> names = write_pieces(kind);
    const std::string quoted = "q\"" + names[at];
    std::filesystem::rename(names[at], quoted);
    names[at] = quoted;
    const std::set<std::string> before = entries();

    RunResult run = run_join({.input = answers(kind, answered(names, at + 1))});

    EXPECT_EQ(run.output, transcript(prompts(kind, at + 1) + "Can't open " + quoted + "\n", true));
    EXPECT_EQ(entries(), before);
  }
  TempDir dir;
  const std::vector<std::string> names = write_pieces(kind);
  std::filesystem::create_directory("o\"ut");
  const std::set<std::string> before = entries();

  RunResult run = run_join({.input = answers(kind, names, "o\"ut/")});

  EXPECT_EQ(run.output, transcript(prompts(kind, names.size()) + FIT_DIR_PROMPT + "o" +
                                       "Can't open o\"ut/x1.fit\n",
                                   true));
  EXPECT_EQ(entries(), before);
  EXPECT_TRUE(std::filesystem::is_empty("o\"ut"));
}

// A full device, made by a file-size limit on the process: the copy fails,
// no partial .FIT stays, and the menu says so.
TEST_P(JoinTest, FailingCopyLeavesNoFit) {
  const JoinKind& kind = *GetParam();
  TempDir dir;
  const std::vector<std::string> names = write_pieces(kind);

  RunResult run = run_join({.input = answers(kind, names), .file_size_limit = 4000});

  EXPECT_EQ(run.output,
            transcript(prompts(kind, names.size()) + FIT_DIR_PROMPT + "\r" + "Can't write x1.fit\n",
                       true));
  EXPECT_FALSE(file_exists("x1.fit"));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(read_file(names[i]), piece_bytes(names.size())[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Join, JoinTest,
                         ::testing::Values(&HEADER_AND_DATA, &TABLE_PIECES, &COMPRESSED_PIECES),
                         [](const ::testing::TestParamInfo<const JoinKind*>& info) {
                           return "Choice" + std::to_string(info.param->choice);
                         });

struct DirectoryCase {
  const char* label;
  std::string answer;  // typed at the directory prompt
  std::string made;    // where the .FIT lands on this host
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.label; }

class DirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryTest, PutsTheFitWhereTheAnswerSays) {
  const DirectoryCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory("out");
  const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);

  RunResult run = run_join({.input = answers(HEADER_AND_DATA, names, c.answer)});

  EXPECT_EQ(
      run.output,
      transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + echo_of(c.answer) + COPIED, false));
  EXPECT_EQ(read_file(c.made), joined(piece_bytes(2)));
}

INSTANTIATE_TEST_SUITE_P(Join, DirectoryTest,
                         ::testing::Values(DirectoryCase{"Enter", "", "x1.fit"},
                                           DirectoryCase{"Slash", "out/", "out/x1.fit"},
                                           DirectoryCase{"NoSeparator", "out", "out/x1.fit"},
                                           DirectoryCase{"Backslash", "out\\", "out/x1.fit"},
                                           DirectoryCase{"Drive", "b:", "b:x1.fit"}),
                         [](const ::testing::TestParamInfo<DirectoryCase>& info) {
                           return std::string(info.param.label);
                         });

struct SameFileCase {
  const char* label;
  const JoinKind* kind;
  std::vector<std::string> names;
  std::string directory;
  std::string message;  // the output's path as composed
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.label; }

class SameFileTest : public ::testing::TestWithParam<SameFileCase> {};

// An output that is one of the inputs is refused before it is test-created,
// so the input keeps its bytes.
TEST_P(SameFileTest, OutputThatIsAnInputIsRefused) {
  const SameFileCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory("out");
  std::vector<std::string> bytes = piece_bytes(c.names.size());
  for (size_t i = 0; i < c.names.size(); ++i) write_file(c.names[i], bytes[i]);

  RunResult run = run_join({.input = answers(*c.kind, c.names, c.directory)});

  EXPECT_EQ(run.output, transcript(prompts(*c.kind, c.names.size()) + FIT_DIR_PROMPT +
                                       echo_of(c.directory) + "Can't open " + c.message + "\n",
                                   true));
  for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(read_file(c.names[i]), bytes[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Join, SameFileTest,
    ::testing::Values(SameFileCase{"Header", &HEADER_AND_DATA, {"x1.fit", "y2.img"}, "", "x1.fit"},
                      SameFileCase{
                          "Data", &HEADER_AND_DATA, {"h.hdr", "out/h.fit"}, "out/", "out/h.fit"},
                      SameFileCase{"ExtensionHeader",
                                   &COMPRESSED_PIECES,
                                   {"h.hdr", "out/h.fit", "d.imq"},
                                   "out/",
                                   "out/h.fit"},
                      SameFileCase{"DataThroughBackslash",
                                   &TABLE_PIECES,
                                   {"h.hdr", "x.hdx", "out/h.fit"},
                                   "out\\",
                                   "out\\h.fit"}),
    [](const ::testing::TestParamInfo<SameFileCase>& info) {
      return std::string(info.param.label);
    });

// Without root's powers: an output directory that can't be written, or an
// existing .FIT that can't, is refused at the test creation and nothing is
// changed.
TEST(Join, UnwritableOutputIsRefusedAsAnUnprivilegedUser) {
  SKIP_UNLESS_ROOT();
  {
    TempDir dir;
    std::filesystem::create_directory("ro");
    ASSERT_EQ(::chmod("ro", 0555), 0);
    const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);

    RunResult run = run_join({.input = answers(HEADER_AND_DATA, names, "ro/"), .as_nobody = true});

    EXPECT_EQ(run.output, transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "r" +
                                         "Can't open ro/x1.fit\n",
                                     true));
    EXPECT_TRUE(std::filesystem::is_empty("ro"));
  }
  {
    TempDir dir;
    const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);
    write_file("x1.fit", "old bytes");
    ASSERT_EQ(::chmod("x1.fit", 0444), 0);

    RunResult run = run_join({.input = answers(HEADER_AND_DATA, names), .as_nobody = true});

    EXPECT_EQ(run.output, transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" +
                                         "Can't open x1.fit\n",
                                     true));
    EXPECT_EQ(read_file("x1.fit"), "old bytes");
  }
}

// Read-only pieces are joined by an unprivileged user: inputs are only read.
TEST(Join, ReadOnlyPiecesAreJoinedAsAnUnprivilegedUser) {
  SKIP_UNLESS_ROOT();
  TempDir dir;
  const std::vector<std::string> names = write_pieces(TABLE_PIECES);
  for (const std::string& name : names) ASSERT_EQ(::chmod(name.c_str(), 0444), 0);

  RunResult run = run_join({.input = answers(TABLE_PIECES, names), .as_nobody = true});

  EXPECT_EQ(run.output,
            transcript(prompts(TABLE_PIECES, 3) + FIT_DIR_PROMPT + "\r" + COPIED, false));
  EXPECT_EQ(read_file("x1.fit"), joined(piece_bytes(3)));
}

// A batch file left from before is replaced, never written through: a
// link's target keeps its bytes, a dangling link makes no file.
TEST(Join, LeftoverBatchFileIsReplacedNotWrittenThrough) {
  struct Leftover {
    const char* label;
    void (*make)();
    const char* untouched;  // a file that must keep its bytes, or must not appear
    const char* bytes;      // nullptr: must not exist
  };
  const Leftover cases[] = {
      {"link to a file",
       [] {
         write_file("target.txt", "keep these bytes");
         std::filesystem::create_symlink("target.txt", "copycmnd.bat");
       },
       "target.txt", "keep these bytes"},
      {"dangling link", [] { std::filesystem::create_symlink("made-by-link", "copycmnd.bat"); },
       "made-by-link", nullptr},
      {"stale file", [] { write_file("copycmnd.bat", "copy b:x1.hdr/b stale.fit"); }, "stale.fit",
       nullptr},
  };
  for (const Leftover& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);
    c.make();

    RunResult run = run_join({.input = answers(HEADER_AND_DATA, names)});

    EXPECT_EQ(run.output,
              transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" + COPIED, false));
    EXPECT_EQ(read_file("x1.fit"), joined(piece_bytes(2)));
    if (c.bytes) {
      EXPECT_EQ(read_file(c.untouched), c.bytes);
    } else {
      EXPECT_FALSE(file_exists(c.untouched));
    }
  }
}

// A run killed in its turn leaves its batch file behind, its lock gone with
// it: the next join removes it and never carries out its line.
TEST(Join, BatchFileOfARunKilledInItsTurnIsRemovedNotCarriedOut) {
  TempDir dir;
  const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);
  const std::string stale = "copy b:x1.hdr/b stale.fit";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    BatchTurn turn;
    BatchFailure failure;
    if (!turn.write(stale, failure)) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(read_file("copycmnd.bat"), stale);

  RunResult run = run_join({.input = answers(HEADER_AND_DATA, names)});

  EXPECT_EQ(run.output,
            transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" + COPIED, false));
  EXPECT_EQ(read_file("x1.fit"), joined(piece_bytes(2)));
  EXPECT_FALSE(file_exists("stale.fit"));
}

// In a shared directory (mode 1777) a leftover batch file of a run that
// ended is removed when it is the user's own; another user's can't be, and
// the join says whose it is and that its run ended, and makes nothing.
TEST(Join, LeftoverInASharedDirectoryIsRemovedOrSaysWhoseItIs) {
  SKIP_UNLESS_ROOT();
  const std::string stale = "copy x.hdr/b stale.fit";
  const std::string left_by_root =
      "Can't open copycmnd.bat, left by a run that ended (it belongs to root)";
  for (const bool nobodys : {true, false}) {
    SCOPED_TRACE(nobodys ? "the user's own" : "another user's");
    TempDir dir;
    std::filesystem::create_directory("shared");
    ASSERT_EQ(::chmod("shared", 01777), 0);
    write_file("shared/x.hdr", piece_bytes(2)[0]);
    write_file("shared/x.img", piece_bytes(2)[1]);
    write_file("shared/copycmnd.bat", stale);
    if (nobodys) {
      ASSERT_EQ(::chown("shared/copycmnd.bat", nobody_uid(), nobody_gid()), 0);
    }

    CommandResult line =
        run_command({.args = {"join", "x.hdr", "x.img"}, .directory = "shared", .as_nobody = true});

    EXPECT_FALSE(file_exists("shared/stale.fit"));
    if (nobodys) {
      EXPECT_EQ(line.exit_status, 0) << line.err;
      EXPECT_EQ(line.err, "");
      EXPECT_EQ(read_file("shared/x.fit"), joined(piece_bytes(2)));
      EXPECT_FALSE(file_exists("shared/copycmnd.bat"));
    } else {
      EXPECT_EQ(line.exit_status, 1);
      EXPECT_EQ(line.err, "fitsparts: " + left_by_root + ": Operation not permitted\n");
      EXPECT_FALSE(file_exists("shared/x.fit"));
      RunResult menu = run_program({.input = answers(HEADER_AND_DATA, {"x.hdr", "x.img"}),
                                    .directory = "shared",
                                    .as_nobody = true});
      EXPECT_EQ(menu.output, transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" +
                                            left_by_root + "\n",
                                        true));
      EXPECT_FALSE(file_exists("shared/x.fit"));
      EXPECT_EQ(read_file("shared/copycmnd.bat"), stale);
    }
  }
}

// In a current directory that an unprivileged user can't write, a leftover
// link can't be replaced: it is not written through either, and the join
// says the batch file can't be made.
TEST(Join, LeftoverLinkThatCantBeReplacedIsNotWrittenThrough) {
  SKIP_UNLESS_ROOT();
  TempDir dir;
  std::filesystem::create_directories("ro/out");
  std::filesystem::permissions("ro/out", std::filesystem::perms::all);
  write_file("ro/out/target.txt", "keep these bytes");
  std::filesystem::permissions("ro/out/target.txt", std::filesystem::perms::all);
  std::filesystem::create_symlink("out/target.txt", "ro/copycmnd.bat");
  std::filesystem::current_path("ro");
  const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);
  std::filesystem::current_path("..");
  ASSERT_EQ(::chmod("ro", 0555), 0);

  RunResult run = run_program(
      {.input = answers(HEADER_AND_DATA, names, "out/"), .directory = "ro", .as_nobody = true});

  EXPECT_EQ(run.output, transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "o" +
                                       "Can't open copycmnd.bat\n",
                                   true));
  EXPECT_EQ(read_file("ro/out/target.txt"), "keep these bytes");
  EXPECT_FALSE(file_exists("ro/out/x1.fit"));
}

// A batch file that can't be written completely (a file-size limit smaller
// than its one line) is reported and removed, and no .FIT stays.
TEST(Join, BatchFileThatCantBeWrittenLeavesNoFit) {
  TempDir dir;
  const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);

  RunResult run = run_join({.input = answers(HEADER_AND_DATA, names), .file_size_limit = 10});

  EXPECT_EQ(run.output, transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" +
                                       "Can't write copycmnd.bat\n",
                                   true));
  EXPECT_FALSE(file_exists("x1.fit"));
}

// A directory in the batch file's place can't be replaced: the join says so
// and leaves no empty .FIT.
TEST(Join, BatchFileThatCantBeCreatedLeavesNoFit) {
  TempDir dir;
  const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);
  std::filesystem::create_directory("copycmnd.bat");

  RunResult run = run_program({.input = answers(HEADER_AND_DATA, names)});

  EXPECT_EQ(run.output, transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" +
                                       "Can't open copycmnd.bat\n",
                                   true));
  EXPECT_FALSE(file_exists("x1.fit"));
  EXPECT_TRUE(std::filesystem::is_directory("copycmnd.bat"));
}

// Names that a shell would act on are only names: nothing runs, and the
// .FIT is made under the header's name.
TEST(Join, ShellMetacharactersInNamesRunNothing) {
  TempDir dir;
  const std::vector<std::string> names = {
      "h;echo>pwned;`touch${IFS}pwned`&.hdr",
      "x|tee${IFS}pwned$(touch${IFS}pwned)'*?<.hdx",
      "d&&touch${IFS}pwned||>pwned.tab",
  };
  const std::vector<std::string> bytes = piece_bytes(3);
  for (size_t i = 0; i < names.size(); ++i) write_file(names[i], bytes[i]);

  RunResult run = run_join({.input = answers(TABLE_PIECES, names)});

  EXPECT_EQ(run.output,
            transcript(prompts(TABLE_PIECES, 3) + FIT_DIR_PROMPT + "\r" + COPIED, false));
  EXPECT_EQ(read_file("h;echo>pwned;`touch${IFS}pwned`&.fit"), joined(bytes));
  EXPECT_FALSE(file_exists("pwned"));
  EXPECT_EQ(entries().size(), names.size() + 1);
}

// The line the batch file holds: names with '+' or blanks between double
// quotes, every other name exactly as typed. Read by an interpreter that
// looks at the batch file before the stand-in carries it out.
class RecordingInterpreter final : public CommandInterpreter {
 public:
  explicit RecordingInterpreter(CommandInterpreter& real) : real_(real) {}
  bool run_command(std::string_view line) override {
    if (line == COPY_BATCH_FILE) batch_line = read_file(COPY_BATCH_FILE);
    return real_.run_command(line);
  }
  bool run_batch_file(BatchFile& batch) override {
    batch_line = read_file(COPY_BATCH_FILE);
    return real_.run_batch_file(batch);
  }
  std::optional<std::string> copy_command(const std::vector<std::string>& sources,
                                          const std::string& destination, SourceReading reading,
                                          std::string& refused) const override {
    return real_.copy_command(sources, destination, reading, refused);
  }
  std::string batch_line;

 private:
  CommandInterpreter& real_;
};

TEST(Join, BatchLineQuotesOnlyNamesWithPlus) {
  struct Case {
    std::vector<std::string> names;
    std::string directory;  // the directory answer; "" for Enter
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"a+b.hdr", "a+b.img"}, "", "copy \"a+b.hdr\"+\"a+b.img\"/b \"a+b.fit\""},
      {{"h.hdr", "d+1.img"}, "", "copy h.hdr+\"d+1.img\"/b h.fit"},
      {{"h.hdr", "d.img"}, "o+ut/", "copy h.hdr+d.img/b \"o+ut/h.fit\""},
      {{"h.hdr", "d.img"}, "out\\", "copy h.hdr+d.img/b out\\h.fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    std::filesystem::create_directory("o+ut");
    std::filesystem::create_directory("out");
    write_file(c.names[0], "header bytes");
    write_file(c.names[1], "data+bytes");
    std::string input;
    for (const std::string& name : c.names) input += name + "\n";
    input += c.directory.empty() ? std::string("\r") : c.directory + "\n";
    ScriptedSession console(input);
    ScriptedTerminal& terminal = console.terminal;
    RecordingInterpreter recording(console.interpreter);
    Session session{console.front, recording};
    creation_failed = 0;
    create_fit(session);
    EXPECT_EQ(creation_failed, 0) << terminal.output();
    creation_failed = 0;
    EXPECT_EQ(recording.batch_line, c.line);
    std::string made = host_path(c.line.substr(c.line.rfind("/b ") + 3));
    if (made.front() == '"') made = made.substr(1, made.size() - 2);
    EXPECT_EQ(read_file(made), "header bytesdata+bytes");
    EXPECT_FALSE(file_exists(COPY_BATCH_FILE));
  }
}

// The batch file's own name, by any route, is never a piece or the
// output: refused with the name as typed (a piece at its own prompt, the
// output after the directory answer), and nothing is deleted or changed.
TEST(Join, BatchFileIsNeverAPieceOrTheOutput) {
  struct Route {
    const char* label;
    void (*make)();      // puts the route in place, beside a leftover batch file
    size_t piece;        // which answer is the route; 2: the output
    std::string answer;  // the name typed (or, for the output, the directory answer)
    std::string shown;   // the name in the message
  };
  const std::vector<Route> routes = {
      {"piece by name", [] {}, 0, "copycmnd.bat", "copycmnd.bat"},
      {"data by name", [] {}, 1, "copycmnd.bat", "copycmnd.bat"},
      {"piece by path", [] {}, 1, "./copycmnd.bat", "./copycmnd.bat"},
      {"piece by a path through a directory", [] { std::filesystem::create_directory("sub"); }, 1,
       "sub/../copycmnd.bat", "sub/../copycmnd.bat"},
      {"piece by a backslash path", [] {}, 1, ".\\copycmnd.bat", ".\\copycmnd.bat"},
      {"piece through a link", [] { std::filesystem::create_symlink("copycmnd.bat", "l.img"); }, 1,
       "l.img", "l.img"},
      {"piece as a hard link", [] { std::filesystem::create_hard_link("copycmnd.bat", "k.img"); },
       1, "k.img", "k.img"},
      {"output through a link", [] { std::filesystem::create_symlink("copycmnd.bat", "x1.fit"); },
       2, "", "x1.fit"},
      {"output through a link from another directory",
       [] {
         std::filesystem::create_directory("out");
         std::filesystem::create_symlink("../copycmnd.bat", "out/x1.fit");
       },
       2, "out/", "out/x1.fit"},
      {"output as a hard link", [] { std::filesystem::create_hard_link("copycmnd.bat", "x1.fit"); },
       2, "", "x1.fit"},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.label);
    TempDir dir;
    const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);
    write_file("copycmnd.bat", header_of({"SIMPLE  =                    T", "END"}));
    r.make();
    const std::set<std::string> before = entries();
    std::vector<std::string> typed = names;
    std::string said;
    if (r.piece < 2) {
      typed[r.piece] = r.answer;
      typed.resize(r.piece + 1);
      said = prompts(HEADER_AND_DATA, r.piece + 1) + "Can't open " + r.shown + "\n";
    } else {
      said = prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + echo_of(r.answer) + "Can't open " +
             r.shown + "\n";
    }

    RunResult run =
        run_program({.input = answers(HEADER_AND_DATA, typed, r.piece < 2 ? "" : r.answer)});

    EXPECT_EQ(run.output, transcript(said, true));
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(read_file("copycmnd.bat"), header_of({"SIMPLE  =                    T", "END"}));
  }
  // With no batch file there yet, an output link that would make it.
  TempDir dir;
  const std::vector<std::string> names = write_pieces(HEADER_AND_DATA);
  std::filesystem::create_symlink("copycmnd.bat", "x1.fit");

  RunResult run = run_join({.input = answers(HEADER_AND_DATA, names)});

  EXPECT_EQ(run.output,
            transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" + "Can't open x1.fit\n",
                       true));
  EXPECT_EQ(entries(), (std::set<std::string>{"b:x1.hdr", "b:y2.img", "x1.fit"}));
}

// A piece is copied to its end as read, whatever its size says: a /proc
// file that says 0 bytes is joined whole; one whose reads fail is named
// with "Can't open" and leaves no .FIT.
TEST(Join, PiecesAreCopiedToTheirEndAsRead) {
  {
    TempDir dir;
    write_file("img.hdr", header_of({"SIMPLE  =                    T", "END"}));
    RunResult run = run_join({.input = answers(HEADER_AND_DATA, {"img.hdr", "/proc/cpuinfo"})});
    EXPECT_EQ(run.output,
              transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" + COPIED, false));
    const std::string made = read_file("img.fit");
    ASSERT_GT(made.size(), 2880u + 100u) << "the /proc file was not read to its end";
    EXPECT_EQ(made.substr(0, 2880), header_of({"SIMPLE  =                    T", "END"}));
    EXPECT_NE(made.find("processor"), std::string::npos);
  }
  {
    TempDir dir;
    write_file("img.hdr", header_of({"SIMPLE  =                    T", "END"}));
    write_file("img.fit", "an earlier join");
    RunResult run = run_join({.input = answers(HEADER_AND_DATA, {"img.hdr", "/proc/self/mem"})});
    EXPECT_EQ(run.output, transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "\r" +
                                         "Can't open /proc/self/mem\n",
                                     true));
    EXPECT_EQ(read_file("img.fit"), "an earlier join");
    EXPECT_EQ(entries(), (std::set<std::string>{"img.hdr", "img.fit"}));
  }
}

// A failed join leaves an existing output as it was: the test of whether
// the output can be made empties nothing, and a batch file that can't be
// made in a current directory that can't be written deletes nothing.
TEST(Join, ExistingOutputSurvivesABatchFileThatCantBeMade) {
  SKIP_UNLESS_ROOT();
  TempDir dir;
  std::filesystem::create_directories("ro");
  std::filesystem::create_directories("rw2");
  write_file("rw2/img.hdr", header_of({"SIMPLE  =                    T", "END"}));
  write_file("rw2/img.img", pattern_bytes(5000, 4));
  write_file("rw2/img.fit", "an earlier join");
  ASSERT_EQ(::chmod("rw2", 0777), 0);
  ASSERT_EQ(::chmod("rw2/img.fit", 0666), 0);
  ASSERT_EQ(::chmod("ro", 0555), 0);

  RunResult run = run_program(
      {.input = answers(HEADER_AND_DATA, {"../rw2/img.hdr", "../rw2/img.img"}, "../rw2"),
       .directory = "ro",
       .as_nobody = true});

  EXPECT_EQ(run.output, transcript(prompts(HEADER_AND_DATA, 2) + FIT_DIR_PROMPT + "." +
                                       "Can't open copycmnd.bat\n",
                                   true));
  EXPECT_EQ(read_file("rw2/img.fit"), "an earlier join");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("rw2"),
                          std::filesystem::directory_iterator()),
            3);
  EXPECT_TRUE(std::filesystem::is_empty("ro"));
}

}  // namespace

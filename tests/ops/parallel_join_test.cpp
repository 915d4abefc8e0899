// Many runs joining at once in one current directory, each its own pieces:
// they take turns over the one batch file, so every .FIT is exactly its own
// pieces, no run fails because another is joining, and no batch file stays.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "in_child.h"
#include "test_support.h"

namespace {

constexpr int RUNS = 16;
constexpr int ROUNDS = 20;

struct ParallelJoin {
  int choice;
  std::vector<std::string> extensions;  // of the pieces, in prompt order
};

// GoogleTest finds this by argument type and prints the choice in failure messages instead of the
// struct's raw bytes.
void PrintTo(const ParallelJoin& c, std::ostream* os) { *os << "choice " << c.choice; }

// The bytes of piece `piece` of run `run`: each run's pieces differ from
// every other's in content and size.
std::string piece_bytes(int run, size_t piece, size_t pieces) {
  // All pieces but the last are headers, so choice 8 gets two headers and then data. The data of
  // run 3 are 20000 + 3 * 2881 = 28643 bytes long; a step one byte over the 2880-byte block gives
  // each run a different remainder too.
  if (piece + 1 < pieces) {
    return header_of({"SIMPLE  =                    T",
                      "COMMENT run " + std::to_string(run) + " piece " + std::to_string(piece),
                      "END"});
  }
  return pattern_bytes(20000 + static_cast<size_t>(run) * 2881, static_cast<unsigned>(run + 1));
}

// The run number is the file's stem: run 3 owns h3.hdr and h3.img, and its join is looked for as
// h3.fit.
std::string name_of(int run, const std::string& extension) {
  return "h" + std::to_string(run) + "." + extension;
}

// Starts the program with standard input and output on files; returns its
// pid.
pid_t start(const std::string& input_file, const std::string& output_file) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(input_file.c_str(), O_RDONLY);
    // O_TRUNC matters from the second round on: success text left by an earlier round would
    // otherwise satisfy the check of the screen.
    int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves without flushing the stdio buffers or running the exit handlers that the child
    // inherited from the test process.
    if (in < 0 || out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(FITSPARTS_BINARY, FITSPARTS_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

class ParallelJoinTest : public ::testing::TestWithParam<ParallelJoin> {};

TEST_P(ParallelJoinTest, EachFitIsExactlyItsOwnPieces) {
  const ParallelJoin& c = GetParam();
  TempDir dir;
  // The paths are relative and the children inherit this process's current directory, which puts
  // all the runs in the same place.
  std::filesystem::create_directories("dout");
  std::filesystem::create_directories("runs");
  const size_t pieces = c.extensions.size();
  std::vector<std::string> expected(RUNS);
  for (int run = 0; run < RUNS; ++run) {
    std::string answers = std::to_string(c.choice) + "\n";
    for (size_t p = 0; p < pieces; ++p) {
      const std::string bytes = piece_bytes(run, p, pieces);
      write_file(name_of(run, c.extensions[p]), bytes);
      // A join is plain concatenation in prompt order, so the expected .FIT grows as the pieces
      // are written.
      expected[run] += bytes;
      answers += name_of(run, c.extensions[p]) + "\n";
    }
    // For run 0 of choice 6 the answers are 6, h0.hdr, h0.img, dout/, an empty line and 0, one to
    // a line. They stay the same in every round.
    write_file("runs/answers" + std::to_string(run), answers + "dout/\n\n0\n");
  }

  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // An output left from the round before would hide a run that made nothing. In the first round
    // there is nothing to remove, which is not an error.
    for (int run = 0; run < RUNS; ++run) std::filesystem::remove("dout/" + name_of(run, "fit"));
    std::vector<pid_t> pids;
    // All the runs are started before the first wait; waiting inside this loop would run them one
    // after another, with no contention.
    for (int run = 0; run < RUNS; ++run) {
      pids.push_back(
          start("runs/answers" + std::to_string(run), "runs/screen" + std::to_string(run)));
    }
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // WEXITSTATUS has a meaning only after a normal exit, hence WIFEXITED first; a run killed by
      // a signal fails here too.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int run = 0; run < RUNS; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const std::string screen = read_file("runs/screen" + std::to_string(run));
      EXPECT_NE(screen.find(COPIED + DONE), std::string::npos)
          << screen.substr(screen.find("Enter PATH"));
      const std::string made = read_file("dout/" + name_of(run, "fit"));
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing tens of thousands of binary
      // bytes; the two sizes are shown instead.
      EXPECT_TRUE(made == expected[run]) << "the .FIT is not its own pieces: " << made.size()
                                         << " bytes for " << expected[run].size();
    }
    EXPECT_FALSE(file_exists("copycmnd.bat"));
    size_t in_dout = 0;
    // The iterator also returns names that begin with a dot, so a leftover hidden temporary file
    // would raise the count above RUNS.
    for (const auto& entry : std::filesystem::directory_iterator("dout")) {
      (void)entry;
      ++in_dout;
    }
    EXPECT_EQ(in_dout, static_cast<size_t>(RUNS)) << "only the outputs, no hidden file";
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Joins, ParallelJoinTest,
                         ::testing::Values(ParallelJoin{6, {"hdr", "img"}},
                                           ParallelJoin{8, {"hdr", "hdx", "tab"}}),
                         [](const auto& info) {
                           // Gives Choice6 and Choice8; GoogleTest wants unique suffixes made of
                           // letters, digits and underscores.
                           return "Choice" + std::to_string(info.param.choice);
                         });

// Turns work in any directory the runs may write to, one they can't read
// too (mode 0333): runs of an unprivileged user from the command line, all
// at once, each make their own .FIT and none fails.
TEST(ParallelJoinInAnUnreadableDirectory, EveryRunSucceeds) {
  // Only root can switch the children to another user and still read the results back through the
  // directory's mode.
  SKIP_UNLESS_ROOT();
  constexpr int ROUNDS_HERE = 5;
  TempDir dir;
  std::filesystem::create_directories("runs");
  std::filesystem::create_directories("shared");
  std::vector<std::string> expected(RUNS);
  for (int run = 0; run < RUNS; ++run) {
    for (size_t p = 0; p < 2; ++p) {
      const std::string bytes = piece_bytes(run, p, 2);
      write_file("shared/" + name_of(run, p == 0 ? "hdr" : "img"), bytes);
      expected[run] += bytes;
    }
  }
  // Write and search without read: a file can be created or opened by its known name, but the
  // directory can't be listed. chmod sets the mode exactly, whatever the umask.
  ASSERT_EQ(::chmod("shared", 0333), 0);
  ASSERT_EQ(::chmod("runs", 0777), 0);
  const std::string program = program_for_nobody();
  const std::string runs = std::filesystem::absolute("runs").string();

  for (int round = 0; round < ROUNDS_HERE; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int run = 0; run < RUNS; ++run) std::filesystem::remove("shared/" + name_of(run, "fit"));
    std::vector<pid_t> pids;
    for (int run = 0; run < RUNS; ++run) {
      const std::string screen = runs + "/screen" + std::to_string(run);
      const std::string hdr = name_of(run, "hdr");
      const std::string img = name_of(run, "img");
      const pid_t pid = ::fork();
      if (pid == 0) {
        // Opened while the child is still root and in the old directory, so the descriptors stay
        // usable after both change.
        int out = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        // The order is needed: setgroups and setgid require root's rights, which setuid gives up
        // for good, so it comes last. Status 125 sets a failure here apart from 126 for the output
        // file and 127 for the exec.
        if (::chdir("shared") != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid()) != 0 ||
            ::setuid(nobody_uid()) != 0) {
          ::_exit(125);
        }
        ::execl(program.c_str(), program.c_str(), "join", hdr.c_str(), img.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // A failed fork returns -1, which waitpid would take to mean any child.
      ASSERT_GT(pid, 0);
      pids.push_back(pid);
    }
    for (int run = 0; run < RUNS; ++run) {
      int status = 0;
      // Waiting by index keeps each status with its run, so a failure shows the right screen, in
      // whatever order the runs end.
      ASSERT_EQ(::waitpid(pids[run], &status, 0), pids[run]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "run " << run << ": " << read_file(runs + "/screen" + std::to_string(run));
    }
    for (int run = 0; run < RUNS; ++run) {
      EXPECT_TRUE(read_file("shared/" + name_of(run, "fit")) == expected[run])
          << "run " << run << ": the .FIT is not its own pieces";
    }
    EXPECT_FALSE(file_exists("shared/copycmnd.bat"));
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace

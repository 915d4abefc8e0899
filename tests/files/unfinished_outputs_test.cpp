// A program ended by a signal in the middle of a long copy leaves no
// half-written output behind, and its inputs as they were.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/unfinished_outputs.h"
#include "in_child.h"
#include "test_support.h"

namespace {

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

namespace {

constexpr off_t BIG = off_t{4} << 30;  // sparse: takes no disk, copies for seconds

off_t size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void make_sparse(const std::string& path, const std::string& head, off_t size) {
  write_file(path, head);
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// The hidden files in a directory that outputs are written to before they
// are renamed into place.
std::vector<std::string> hidden_files(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".fitsparts-")) found.push_back(entry.path().string());
  }
  return found;
}

struct InterruptedCopy {
  const char* what;
  const char* input;   // answers up to the start of the copy
  const char* output;  // the file the copy writes
  int signal;
  bool existing;                       // an earlier run's output stands at its name
  std::vector<const char*> args = {};  // a command-line run instead of the menu
  // The outputs made before the copy, which take their names with it.
  std::vector<const char*> made_with_it = {};
};

void PrintTo(const InterruptedCopy& c, std::ostream* os) {
  *os << c.what << " by signal " << c.signal << (c.existing ? " over an earlier output" : "");
}

class InterruptedCopyTest : public ::testing::TestWithParam<InterruptedCopy> {};

// The copy is caught in the middle, while its hidden file grows: a caught
// signal removes that file, SIGKILL may leave it, and in no case is there a
// partial file under the output's name, which keeps what it held before.
TEST_P(InterruptedCopyTest, LeavesTheOutputAsItWasAndInputsUnchanged) {
  const InterruptedCopy& c = GetParam();
  TempDir dir;
  make_sparse(dir / "big.fit", header_of({"SIMPLE  =                    T", "END"}), BIG);
  write_file(dir / "big.hdr", header_of({"SIMPLE  =                    T", "END"}));
  make_sparse(dir / "big.img", "", BIG - 2880);
  const std::string table_header =
      header_of({"SIMPLE  =                    T", "NAXIS   =                    0", "END"}) +
      header_of({"XTENSION= 'BINTABLE'", "END"});
  make_sparse(dir / "tab.fit", table_header, BIG);
  std::filesystem::create_directory(dir / "out");
  const std::string output = dir / c.output;
  if (c.existing) write_file(output, "the output of an earlier run\n");
  for (const char* made : c.made_with_it) {
    if (c.existing) write_file(dir / made, "the output of an earlier run\n");
  }

  int to_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::close(to_child[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv = {const_cast<char*>(FITSPARTS_BINARY)};
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    ::execv(FITSPARTS_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  // The answers stay open after the copy starts: only the signal ends it.
  ASSERT_EQ(::write(to_child[1], c.input, strlen(c.input)), static_cast<ssize_t>(strlen(c.input)));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (largest_output_under_way(dir / "out") < (1 << 20) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  off_t seen = largest_output_under_way(dir / "out");
  ::kill(pid, c.signal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(to_child[1]);

  ASSERT_GE(seen, 1 << 20) << "the copy never got going";
  ASSERT_LT(seen, BIG - 2880) << "the copy was over before the signal";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), c.signal);
  if (c.existing) {
    EXPECT_EQ(read_file(output), "the output of an earlier run\n");
  } else {
    EXPECT_FALSE(file_exists(output)) << "a partial output stands under its name";
  }
  for (const char* made : c.made_with_it) {
    if (c.existing) {
      EXPECT_EQ(read_file(dir / made), "the output of an earlier run\n") << made;
    } else {
      EXPECT_FALSE(file_exists(dir / made)) << made << " was put in place before the others";
    }
  }
  if (c.signal != SIGKILL) {
    EXPECT_TRUE(hidden_files(dir / "out").empty()) << "a hidden file was left";
  }
  if (!c.existing && makes_unnamed_files(dir / "out")) {
    // New outputs have no name until they are whole: whatever ended the
    // run, even SIGKILL, nothing of them is left.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << "a file was left for a new output";
  }
  EXPECT_LE(hidden_files(dir / "out").size(), 1 + c.made_with_it.size());
  EXPECT_FALSE(file_exists(dir / "copycmnd.bat"));
  EXPECT_EQ(size_of(dir / "big.fit"), BIG);
  EXPECT_EQ(size_of(dir / "big.img"), BIG - 2880);
  EXPECT_EQ(size_of(dir / "tab.fit"), BIG);
  EXPECT_EQ(read_file(dir / "big.hdr"), header_of({"SIMPLE  =                    T", "END"}));
}

std::vector<InterruptedCopy> interrupted_copies() {
  std::vector<InterruptedCopy> all;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    for (bool existing : {false, true}) {
      // The split's headers are complete before its data are copied, and
      // take their names only with the data.
      all.push_back({"Split",
                     "7\ntab.fit\nout\n",
                     "out/tab.tab",
                     signal,
                     existing,
                     {},
                     {"out/tab.hdr", "out/tab.hdx"}});
      all.push_back({"CommandLineSplit",
                     "",
                     "out/tab.tab",
                     signal,
                     existing,
                     {"split-tab", existing ? "-f" : "-v", "-d", "out", "tab.fit"},
                     {"out/tab.hdr", "out/tab.hdx"}});
      all.push_back({"Extraction", "3\nbig.fit\nout\n", "out/big.img", signal, existing});
      all.push_back({"Join", "6\nbig.hdr\nbig.img\nout\n", "out/big.fit", signal, existing});
      // From the command line the answers in the pipe are never read; the
      // same clean-up runs. An earlier output is replaced only when asked.
      const char* replace = existing ? "-f" : "-v";
      all.push_back({"CommandLineExtraction",
                     "",
                     "out/big.img",
                     signal,
                     existing,
                     {"img", replace, "-d", "out", "big.fit"}});
      all.push_back({"CommandLineJoin",
                     "",
                     "out/big.fit",
                     signal,
                     existing,
                     {"6", replace, "--dir=out", "big.hdr", "big.img"}});
    }
  }
  // Every other signal whose default action ends a process cleans up the
  // same; SIGPIPE too, when it comes from outside.
  for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE}) {
    all.push_back({"Extraction", "3\nbig.fit\nout\n", "out/big.img", signal, true});
    all.push_back({"CommandLineJoin",
                   "",
                   "out/big.fit",
                   signal,
                   false,
                   {"6", "-v", "--dir=out", "big.hdr", "big.img"}});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Copies, InterruptedCopyTest, ::testing::ValuesIn(interrupted_copies()),
                         [](const auto& info) {
                           return std::string(info.param.what) + "_" +
                                  sigabbrev_np(info.param.signal) +
                                  (info.param.existing ? "_OverAnEarlierOutput" : "");
                         });

// What the signal handler does, in process: the file a tracked output
// stands at is removed; a path that now holds something else (another
// file, a link) is left alone, as is an output no longer tracked.
TEST(UnfinishedOutputs, RemovedOrLeftAsTheyStand) {
  TempDir dir;
  write_file(dir / "direct", "partial");
  write_file(dir / "target", "partial");
  write_file(dir / "replaced", "partial");
  write_file(dir / "finished", "complete");

  auto open_and_stat = [](const std::string& p, int& fd, struct stat& st) {
    fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
  };
  int fd_direct, fd_replaced, fd_finished;
  struct stat st_direct, st_replaced, st_finished;
  open_and_stat(dir / "direct", fd_direct, st_direct);
  open_and_stat(dir / "replaced", fd_replaced, st_replaced);
  open_and_stat(dir / "finished", fd_finished, st_finished);
  // Since tracked, "replaced" has been renamed away and a link put there.
  std::filesystem::rename(dir / "replaced", dir / "renamed");
  ASSERT_EQ(::symlink("target", (dir / "replaced").c_str()), 0);
  int h1 = track_unfinished_output(dir / "direct", fd_direct, identity_of(st_direct));
  int h2 = track_unfinished_output(dir / "replaced", fd_replaced, identity_of(st_replaced));
  int h3 = track_unfinished_output(dir / "finished", fd_finished, identity_of(st_finished));
  ASSERT_GE(h1, 0);
  ASSERT_GE(h2, 0);
  ASSERT_GE(h3, 0);
  untrack_unfinished_output(h3);

  remove_unfinished_outputs();

  EXPECT_FALSE(file_exists(dir / "direct"));
  EXPECT_EQ(read_file(dir / "renamed"), "partial");
  EXPECT_EQ(read_file(dir / "target"), "partial");
  EXPECT_EQ(read_file(dir / "finished"), "complete");
  ::close(fd_direct);
  ::close(fd_replaced);
  ::close(fd_finished);
  // Nothing is done twice: a second call finds nothing tracked.
  write_file(dir / "direct", "new");
  remove_unfinished_outputs();
  EXPECT_EQ(read_file(dir / "direct"), "new");
}

// Without root's powers, in a directory that can't be written, a tracked
// file can't be removed and is emptied instead.
TEST(UnfinishedOutputs, WrittenInPlaceIsEmptied) {
  SKIP_UNLESS_ROOT();
  TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  write_file(dir / "ro/in_place", "partial");
  ASSERT_EQ(::chmod((dir / "ro/in_place").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  const std::string in_place = dir / "ro/in_place";
  ChildResult child = in_child({.as_nobody = true}, [&in_place] {
    int fd = ::open(in_place.c_str(), O_WRONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::string("can't open");
    if (track_unfinished_output(in_place, fd, identity_of(st)) < 0)
      return std::string("not tracked");
    remove_unfinished_outputs();
    return std::string("done");
  });
  EXPECT_TRUE(child.finished);
  EXPECT_EQ(child.text, "done");
  EXPECT_TRUE(file_exists(in_place));
  EXPECT_EQ(read_file(in_place), "");
}

}  // namespace

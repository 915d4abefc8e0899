// A program ended by Ctrl-C in the middle of a long copy leaves no
// half-written output behind, and its inputs as they were.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "files/unfinished_outputs.h"
#include "test_support.h"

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

struct InterruptedCopy {
  const char* what;
  const char* input;   // answers up to the start of the copy
  const char* output;  // the file the copy writes
};

void PrintTo(const InterruptedCopy& c, std::ostream* os) { *os << c.what; }

class InterruptedCopyTest : public ::testing::TestWithParam<InterruptedCopy> {};

TEST_P(InterruptedCopyTest, LeavesNoOutputAndInputsUnchanged) {
  const InterruptedCopy& c = GetParam();
  TempDir dir;
  make_sparse(dir / "big.fit", header_of({"SIMPLE  =                    T", "END"}), BIG);
  write_file(dir / "big.hdr", header_of({"SIMPLE  =                    T", "END"}));
  make_sparse(dir / "big.img", "", BIG - 2880);
  std::filesystem::create_directory(dir / "out");

  int to_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::close(to_child[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(FITSPARTS_BINARY, FITSPARTS_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  // The answers stay open after the copy starts: only the signal ends it.
  ASSERT_EQ(::write(to_child[1], c.input, strlen(c.input)), static_cast<ssize_t>(strlen(c.input)));

  const std::string output = dir / c.output;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (size_of(output) < (1 << 20) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  off_t seen = size_of(output);
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(to_child[1]);

  ASSERT_GE(seen, 1 << 20) << "the copy never got going";
  ASSERT_LT(seen, BIG - 2880) << "the copy was over before the signal";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(file_exists(output)) << c.what << ": a half-written output was left";
  EXPECT_EQ(size_of(dir / "big.fit"), BIG);
  EXPECT_EQ(size_of(dir / "big.img"), BIG - 2880);
  EXPECT_EQ(read_file(dir / "big.hdr"), header_of({"SIMPLE  =                    T", "END"}));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, InterruptedCopyTest,
    ::testing::Values(InterruptedCopy{"data extraction", "3\nbig.fit\nout\n", "out/big.img"},
                      InterruptedCopy{"join", "6\nbig.hdr\nbig.img\nout\n", "out/big.fit"}),
    [](const auto& info) { return info.index == 0 ? std::string("Extraction") : std::string("Join"); });

// What the signal handler does, in process: the file a tracked output
// stands at is removed; one reached through a link is emptied instead; an
// output no longer tracked is left alone.
TEST(UnfinishedOutputs, RemovedOrEmptiedAsTheyStand) {
  TempDir dir;
  struct Case {
    std::string tracked_path;
    bool through_link;
  };
  write_file(dir / "direct", "partial");
  write_file(dir / "target", "partial");
  ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
  write_file(dir / "finished", "complete");

  auto open_and_stat = [](const std::string& p, int& fd, struct stat& st) {
    fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
  };
  int fd_direct, fd_link, fd_finished;
  struct stat st_direct, st_link, st_finished;
  open_and_stat(dir / "direct", fd_direct, st_direct);
  open_and_stat(dir / "link", fd_link, st_link);
  open_and_stat(dir / "finished", fd_finished, st_finished);
  int h1 = track_unfinished_output(dir / "direct", fd_direct, st_direct.st_dev, st_direct.st_ino);
  int h2 = track_unfinished_output(dir / "link", fd_link, st_link.st_dev, st_link.st_ino);
  int h3 = track_unfinished_output(dir / "finished", fd_finished, st_finished.st_dev, st_finished.st_ino);
  ASSERT_GE(h1, 0);
  ASSERT_GE(h2, 0);
  ASSERT_GE(h3, 0);
  untrack_unfinished_output(h3);

  remove_unfinished_outputs();

  EXPECT_FALSE(file_exists(dir / "direct"));
  EXPECT_TRUE(file_exists(dir / "link"));
  EXPECT_EQ(read_file(dir / "target"), "");
  EXPECT_EQ(read_file(dir / "finished"), "complete");
  ::close(fd_direct);
  ::close(fd_link);
  ::close(fd_finished);
  // Nothing is done twice: a second call finds nothing tracked.
  write_file(dir / "direct", "new");
  remove_unfinished_outputs();
  EXPECT_EQ(read_file(dir / "direct"), "new");
}

}  // namespace

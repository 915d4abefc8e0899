// The kernel's copy between files: through its pipe, byte for byte at every
// size around the pipe's, and without losing or repeating a byte when the
// output stops taking them part-way through a round.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_copy.h"
#include "files/host_files.h"
#include "in_child.h"
#include "test_support.h"

namespace {

// The pipe the copy asks for, and the one it takes where the system
// allows no more.
constexpr size_t PIPE = 1024 * 1024;
constexpr size_t SMALLER_PIPE = 512 * 1024;

int open_source(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
int open_output(const std::string& path, int extra = 0) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra, 0644);
}

TEST(KernelCopy, EverySizeAroundTheBlockAndThePipeIsCopiedWhole) {
  TempDir dir;
  const std::vector<size_t> sizes = {
      0,        1,    2879,     2880,        2881, SMALLER_PIPE - 1, SMALLER_PIPE, SMALLER_PIPE + 1,
      PIPE - 1, PIPE, PIPE + 1, 3 * PIPE + 7};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern_bytes(size, static_cast<unsigned>(size));
    write_file("src", bytes);
    // The output already holds a header, so the data land shifted as a
    // join's do.
    write_file("out", pattern_bytes(2880, 9));
    Stream from, to;
    ASSERT_TRUE(from.open("src", StreamMode::read_binary));
    ASSERT_TRUE(to.open("out", StreamMode::write_binary));
    const std::string header = pattern_bytes(2880, 9);
    ASSERT_TRUE(to.write(header.data(), header.size()));
    ASSERT_EQ(copy_whole_file(from, to), CopyResult::done);
    ASSERT_TRUE(to.close());
    EXPECT_TRUE(read_file("out") == header + bytes);
  }
}

// A file-size limit stops the output inside a round: bytes already taken
// from the source into the pipe must be given back, so that the source
// stands right after the last byte the output holds.
TEST(KernelCopy, AnOutputThatStopsPartWayLosesAndRepeatsNothing) {
  TempDir dir;
  const std::string bytes = pattern_bytes(3 * PIPE, 5);
  write_file("src", bytes);
  for (long limit : {1L, 4096L, static_cast<long>(PIPE) + 1000, static_cast<long>(2 * PIPE) - 3}) {
    SCOPED_TRACE(limit);
    const ChildResult child = in_child({.file_size_limit = limit}, [&] {
      const int from = open_source("src");
      const int first = open_output("first");
      int error = 0;
      const int64_t copied =
          host_kernel_copy(from, first, static_cast<int64_t>(bytes.size()), error);
      ::close(first);
      const off_t source_at = ::lseek(from, 0, SEEK_CUR);
      ::close(from);
      return std::to_string(copied) + " " + std::to_string(error) + " " + std::to_string(source_at);
    });
    ASSERT_TRUE(child.finished);
    long long copied = -1, source_at = -1;
    int error = -1;
    ASSERT_EQ(std::sscanf(child.text.c_str(), "%lld %d %lld", &copied, &error, &source_at), 3);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(copied, limit);
    EXPECT_EQ(source_at, copied);
    EXPECT_TRUE(read_file("first") == bytes.substr(0, static_cast<size_t>(limit)));

    // The rest, from where the source stands, completes the bytes exactly.
    const int from = open_source("src");
    ASSERT_EQ(::lseek(from, source_at, SEEK_SET), source_at);
    const int rest = open_output("rest");
    int error2 = 0;
    const int64_t more = host_kernel_copy(from, rest, static_cast<int64_t>(bytes.size()), error2);
    ::close(rest);
    ::close(from);
    EXPECT_EQ(error2, 0);
    EXPECT_EQ(more, static_cast<int64_t>(bytes.size()) - source_at);
    EXPECT_TRUE(read_file("first") + read_file("rest") == bytes);
  }
}

// An output opened for appending takes no splice and no copy_file_range:
// the copy says so before moving the source, and the streams' own reads
// and writes then do the work.
TEST(KernelCopy, AnOutputTheKernelCannotCopyIntoLeavesTheSourceWhereItWas) {
  TempDir dir;
  const std::string bytes = pattern_bytes(PIPE + 100, 6);
  write_file("src", bytes);
  const int from = open_source("src");
  const int to = open_output("out", O_APPEND);
  int error = 0;
  EXPECT_EQ(host_kernel_copy(from, to, static_cast<int64_t>(bytes.size()), error), 0);
  EXPECT_NE(error, 0);
  EXPECT_EQ(::lseek(from, 0, SEEK_CUR), 0);
  ::close(to);
  ::close(from);
  EXPECT_EQ(read_file("out"), "");
}

// A sparse source past 4 GiB: the offsets of the kernel's copy don't wrap.
TEST(KernelCopy, ASparseSourceOfFiveGiBIsCopiedWhole) {
  TempDir dir;
  const int64_t size = int64_t{5} << 30;
  const std::vector<int64_t> marks = {0, int64_t{PIPE} - 1, int64_t{1} << 32,
                                      (int64_t{1} << 32) + 1, size - 1};
  {
    const int fd = open_output("src");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    for (int64_t at : marks) {
      const char mark = static_cast<char>('A' + (at % 26));
      ASSERT_EQ(::pwrite(fd, &mark, 1, at), 1);
    }
    ::close(fd);
  }
  Stream from, to;
  ASSERT_TRUE(from.open("src", StreamMode::read_binary));
  ASSERT_TRUE(to.open("out", StreamMode::write_binary));
  ASSERT_EQ(copy_whole_file(from, to), CopyResult::done);
  ASSERT_TRUE(to.close());
  const int fd = open_source("out");
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, size);
  for (int64_t at : marks) {
    char around[3] = {};
    const int64_t start = at == 0 ? 0 : at - 1;
    const ssize_t n = ::pread(fd, around, 3, start);
    ASSERT_GT(n, 0);
    for (ssize_t i = 0; i < n; ++i) {
      const int64_t offset = start + i;
      const bool marked = std::find(marks.begin(), marks.end(), offset) != marks.end();
      EXPECT_EQ(around[i], marked ? static_cast<char>('A' + (offset % 26)) : '\0') << offset;
    }
  }
  ::close(fd);
}

}  // namespace

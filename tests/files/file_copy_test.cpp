// The whole-file copy of the joins: the kernel's copy and what follows it,
// and where both streams stand afterwards.
#include "files/file_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct WholeCopyCase {
  size_t written_before;  // bytes the output held before the copy
  size_t source_size;
};

// The kernel moves the files' offsets by itself; the streams must follow, or
// a write after the copy lands where the copy began.
TEST(CopyWholeFile, BothStreamsStandAfterTheCopy) {
  TempDir dir;
  const std::vector<WholeCopyCase> cases = {
      {0, 0}, {0, 100000}, {5, 100000}, {300000, 2880}, {0, 3u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.written_before) + " then " + std::to_string(c.source_size));
    const std::string before = pattern_bytes(c.written_before, 1);
    const std::string source_bytes = pattern_bytes(c.source_size, 2);
    write_file("src", source_bytes);
    Stream from;
    Stream to;
    ASSERT_TRUE(from.open("src", StreamMode::read_binary));
    ASSERT_TRUE(to.open("out", StreamMode::write_binary));
    ASSERT_TRUE(to.write(before.data(), before.size()));
    // A read ahead of the copy: the copy still takes the source from its start.
    char first[10];
    from.read(first, sizeof first);

    ASSERT_EQ(copy_whole_file(from, to), CopyResult::done);
    EXPECT_EQ(to.position(), static_cast<int64_t>(c.written_before + c.source_size));
    EXPECT_EQ(from.position(), static_cast<int64_t>(c.source_size));
    char byte;
    EXPECT_EQ(from.read(&byte, 1), 0u);
    EXPECT_TRUE(from.eof());
    ASSERT_TRUE(to.write("tail", 4));
    ASSERT_TRUE(to.close());
    EXPECT_EQ(read_file("out"), before + source_bytes + "tail");
  }
}

TEST(CopyWholeFile, TwoSourcesFollowEachOther) {
  TempDir dir;
  const std::string a = pattern_bytes(70000, 3);
  const std::string b = pattern_bytes(2880, 4);
  write_file("a", a);
  write_file("b", b);
  Stream sa, sb, to;
  ASSERT_TRUE(sa.open("a", StreamMode::read_binary));
  ASSERT_TRUE(sb.open("b", StreamMode::read_binary));
  ASSERT_TRUE(to.open("out", StreamMode::write_binary));
  ASSERT_EQ(copy_whole_file(sa, to), CopyResult::done);
  ASSERT_EQ(copy_whole_file(sb, to), CopyResult::done);
  EXPECT_EQ(to.position(), static_cast<int64_t>(a.size() + b.size()));
  ASSERT_TRUE(to.close());
  EXPECT_EQ(read_file("out"), a + b);
}

}  // namespace

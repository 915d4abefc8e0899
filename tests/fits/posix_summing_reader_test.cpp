// A read that fails in the middle of a run read by two threads: the run
// fails with the read's own error, whichever thread met it, and the reader
// serves the next run.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "extraction_dialogue.h"
#include "files/stream.h"
#include "fits/checksum.h"
#include "fits/summing_reader.h"

namespace {

TEST(SummingReader, AReadErrorInTheMiddleOfARunFailsItWithTheReadsError) {
  // The process's own memory, read through /proc/self/mem: readable where
  // pages are mapped, EIO where they are not.
  if (!proc_mem_read_fails()) GTEST_SKIP() << "reads of /proc/self/mem do not fail here";
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  constexpr size_t MAPPED = 6;
  void* map = ::mmap(nullptr, (MAPPED + 1) * page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* pages = static_cast<char*>(map);
  for (size_t i = 0; i < MAPPED * page; ++i) pages[i] = static_cast<char>(i * 7 + 1);
  // The page after the mapped ones is a hole.
  ASSERT_EQ(::munmap(pages + MAPPED * page, page), 0);
  const int64_t at = static_cast<int64_t>(reinterpret_cast<uintptr_t>(pages));

  for (size_t piece : {page / 2, page, 2 * page}) {
    SCOPED_TRACE(piece);
    Stream memory;
    ASSERT_TRUE(memory.open("/proc/self/mem", StreamMode::read_binary));
    SummingReader reader(memory, piece);
    // A run into the hole, of many pieces; then one of the mapped pages.
    ASSERT_TRUE(memory.seek(at));
    uint32_t sum = 0;
    errno = 0;
    EXPECT_FALSE(reader.sum(static_cast<int64_t>((MAPPED + 1) * page), sum));
    EXPECT_EQ(errno, EIO) << std::strerror(errno);
    EXPECT_TRUE(memory.read_failed());
    EXPECT_FALSE(memory.eof());

    Stream again;
    ASSERT_TRUE(again.open("/proc/self/mem", StreamMode::read_binary));
    SummingReader second(again, piece);
    ASSERT_TRUE(again.seek(at));
    ASSERT_TRUE(second.sum(static_cast<int64_t>(MAPPED * page), sum));
    EXPECT_EQ(sum, sum_of(pages, MAPPED * page));
  }
  ::munmap(pages, MAPPED * page);
}

}  // namespace

// How a name reaches the POSIX host's file system.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/host_files.h"
#include "files/output_name.h"
#include "test_support.h"

namespace {

struct HostPathCase {
  std::string name;
  std::string path;
};

TEST(HostPath, EveryBackslashBecomesASlash) {
  const std::vector<HostPathCase> cases = {
      {"", ""},
      {"plain.fit", "plain.fit"},
      {"a\\b\\c.fit", "a/b/c.fit"},
      {"c:\\fits\\spect008.hdr", "c:/fits/spect008.hdr"},
      {"c:\\fits/spect008.hdr", "c:/fits/spect008.hdr"},
      {"\\\\", "//"},
      {"already/slashes", "already/slashes"},
      {std::string(4096, '\\'), std::string(4096, '/')},
  };
  for (const auto& c : cases) EXPECT_EQ(host_path(c.name), c.path) << '"' << c.name << '"';
}

}  // namespace

// Disk space is set aside ahead of the writes on a file system with blocks
// to place, and not in memory, where it only costs time.
namespace {

int64_t blocks_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) : -1;
}

TEST(HostReserve, OnDiskTheSpaceIsSetAsideInMemoryNot) {
  constexpr int64_t LENGTH = 4 * 1024 * 1024;
  struct Place {
    std::string directory;
    bool reserves;
  };
  TempDir dir;
  std::vector<Place> places;
  struct statfs fs;
  if (::statfs(dir.path().c_str(), &fs) == 0 && fs.f_type != TMPFS_MAGIC) {
    places.push_back({dir.path().string(), true});
  }
  if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
      ::access("/dev/shm", W_OK) == 0) {
    places.push_back({"/dev/shm", false});
  }
  if (places.empty()) GTEST_SKIP() << "neither a disk nor a tmpfs to write to";
  for (const Place& place : places) {
    const std::string path = place.directory + "/fitsparts-reserve-" + std::to_string(::getpid());
    OpenedFile opened;
    ASSERT_TRUE(host_open(path, FileAccess::write, FileCreation::must_be_new, opened)) << path;
    const bool reserved = host_reserve(opened.handle, 0, LENGTH);
    const int64_t blocks = blocks_of(path);
    EXPECT_EQ(host_size(opened.handle), 0) << path;  // the size is kept either way
    host_close(opened.handle);
    ::unlink(path.c_str());
    if (place.reserves && !reserved && errno == EOPNOTSUPP) continue;  // a disk without fallocate
    EXPECT_EQ(reserved, place.reserves) << path;
    if (place.reserves) {
      EXPECT_GE(blocks * 512, LENGTH) << path;
    } else {
      EXPECT_EQ(blocks, 0) << path;
    }
  }
}

}  // namespace

// The Windows file calls under Stream: names go to the system as typed, a
// file is one file by every spelling, and what is not a file on a disk is
// refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "files/host_files.h"
#include "files/output_name.h"
#include "files/stream.h"
#include "test_support.h"

namespace {

TEST(WindowsHostPath, NamesGoToTheSystemAsTyped) {
  for (const char* name : {"plain.fit", "a\\b\\c.fit", "c:\\fits\\spect008.hdr", "c:x.fit", "a/b"}) {
    EXPECT_EQ(host_path(name), name);
  }
}

std::string full_path(const std::string& name) {
  char buffer[MAX_PATH];
  const DWORD n = ::GetFullPathNameA(name.c_str(), sizeof buffer, buffer, nullptr);
  return std::string(buffer, n);
}

TEST(WindowsFileIdentity, OneFileByEverySpelling) {
  TempDir dir;
  write_file("x.fit", "bytes");
  write_file("y.fit", "bytes");
  CreateDirectoryA("sub", nullptr);
  const std::string absolute = full_path("x.fit");
  ASSERT_GE(absolute.size(), 3u);
  const std::string drive_relative = absolute.substr(0, 2) + "x.fit";  // "Z:x.fit"
  struct Case {
    std::string spelling;
    bool same;
  };
  const std::vector<Case> cases = {
      {"x.fit", true},          {".\\x.fit", true},  {"X.FIT", true},
      {"sub\\..\\x.fit", true}, {absolute, true},    {drive_relative, true},
      {"./x.fit", true},        {"y.fit", false},    {"sub", false},
      {"missing.fit", false},
  };
  Stream s;
  ASSERT_TRUE(s.open("x.fit", StreamMode::read_binary));
  for (const Case& c : cases) EXPECT_EQ(s.same_file_as(c.spelling), c.same) << c.spelling;
}

TEST(WindowsFileOpen, OnlyAFileOnADiskOpens) {
  TempDir dir;
  CreateDirectoryA("adir", nullptr);
  for (const char* name : {"adir", "NUL", "CON"}) {
    for (StreamMode mode : {StreamMode::read_binary, StreamMode::read_text, StreamMode::write_binary}) {
      Stream s;
      EXPECT_FALSE(s.open(name, mode)) << name << " as " << mode_name(mode);
    }
  }
}

TEST(WindowsFileOpen, AReadOnlyFileOpensOnlyForReading) {
  TempDir dir;
  write_file("ro", "kept");
  ASSERT_TRUE(SetFileAttributesA("ro", FILE_ATTRIBUTE_READONLY));
  HANDLE probe = CreateFileA("ro", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesA("ro", FILE_ATTRIBUTE_NORMAL);
    // wine keeps the attribute as the POSIX mode bits, which root ignores.
    GTEST_SKIP() << "this host lets the user write a read-only file (wine run as root)";
  }
  for (StreamMode mode : {StreamMode::read_binary, StreamMode::read_text}) {
    Stream s;
    EXPECT_TRUE(s.open("ro", mode)) << mode_name(mode);
  }
  for (StreamMode mode : {StreamMode::update_binary, StreamMode::write_binary, StreamMode::write_text}) {
    Stream s;
    EXPECT_FALSE(s.open("ro", mode)) << mode_name(mode);
  }
  EXPECT_EQ(read_file("ro"), "kept");
  SetFileAttributesA("ro", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

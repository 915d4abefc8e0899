// The Windows file calls under Stream: names go to the system as typed, a
// file is one file by every spelling, and what is not a file on a disk is
// refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/host_files.h"
#include "files/output_name.h"
#include "files/output_target.h"
#include "files/stream.h"
#include "test_support.h"

namespace {

// Slashes, backslashes and drive prefixes must all come back unchanged: "a/b" stays "a/b" and is
// not turned into "a\b".
TEST(WindowsHostPath, NamesGoToTheSystemAsTyped) {
  for (const char* name :
       {"plain.fit", "a\\b\\c.fit", "c:\\fits\\spect008.hdr", "c:x.fit", "a/b"}) {
    EXPECT_EQ(host_path(name), name);
  }
}

// Resolves a name against the current directory. On success the call returns the length without
// the terminating null, so the string takes exactly n characters.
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
  // A failed lookup returns 0 and so gives an empty string; stopping here keeps the drive prefix
  // taken below meaningful.
  ASSERT_GE(absolute.size(), 3u);
  // With no separator after the colon, the name is resolved against the current directory of that
  // drive, not its root, so it still reaches x.fit.
  const std::string drive_relative = absolute.substr(0, 2) + "x.fit";  // "Z:x.fit"
  struct Case {
    std::string spelling;
    bool same;
  };
  // y.fit holds the same bytes as x.fit, so equal content must not count as the same file. A
  // directory and a missing name must compare as different too.
  const std::vector<Case> cases = {
      {"x.fit", true},  {".\\x.fit", true},     {"X.FIT", true},   {"sub\\..\\x.fit", true},
      {absolute, true}, {drive_relative, true}, {"./x.fit", true}, {"y.fit", false},
      {"sub", false},   {"missing.fit", false},
  };
  Stream s;
  ASSERT_TRUE(s.open("x.fit", StreamMode::read_binary));
  for (const Case& c : cases) EXPECT_EQ(s.same_file_as(c.spelling), c.same) << c.spelling;
}

// A source is a file on a disk; an output may also be a device, written
// directly as a stream, but never a directory.
TEST(WindowsFileOpen, OnlyAFileOnADiskOpensAsASource) {
  TempDir dir;
  CreateDirectoryA("adir", nullptr);
  // NUL and CON are device names reserved by Windows, so they can be opened although no such files
  // exist in the directory.
  for (const char* name : {"adir", "NUL", "CON"}) {
    for (StreamMode mode : {StreamMode::read_binary, StreamMode::read_text}) {
      Stream s;
      EXPECT_FALSE(s.open(name, mode)) << name << " as " << mode_name(mode);
    }
  }
  for (StreamMode mode : {StreamMode::write_binary, StreamMode::write_text}) {
    Stream directory;
    EXPECT_FALSE(directory.open("adir", mode)) << mode_name(mode);
    Stream device;
    ASSERT_TRUE(device.open("NUL", mode)) << mode_name(mode);
    EXPECT_TRUE(device.write("gone\n", 5));
    EXPECT_TRUE(device.close());
  }
  // Neither the refused directory nor the device may leave a hidden file behind.
  EXPECT_TRUE(hidden_files_in(".").empty());
}

TEST(WindowsFileOpen, AReadOnlyFileOpensOnlyForReading) {
  TempDir dir;
  write_file("ro", "kept");
  ASSERT_TRUE(SetFileAttributesA("ro", FILE_ATTRIBUTE_READONLY));
  // OPEN_EXISTING keeps the probe from creating or truncating anything. If it succeeds, the host
  // does not enforce the attribute and the refusals expected below could not hold.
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
  for (StreamMode mode : {StreamMode::write_binary, StreamMode::write_text}) {
    Stream s;
    EXPECT_FALSE(s.open("ro", mode)) << mode_name(mode);
  }
  // A refused open for writing must not have truncated the file on the way.
  EXPECT_EQ(read_file("ro"), "kept");
  // Windows refuses to delete a read-only file, so the attribute is cleared before the directory
  // is cleaned up.
  SetFileAttributesA("ro", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

namespace {

TEST(WindowsOutputTarget, DirectoryOfEveryForm) {
  struct Case {
    const char* path;
    const char* directory;
  };
  // A root keeps its separator: "C:\x.fit" gives "C:\", because "C:" alone means the current
  // directory of that drive, which is the right answer only for "C:x.fit". A bare name gives ".".
  const std::vector<Case> cases = {
      {"x.fit", "."},
      {"sub\\x.fit", "sub"},
      {"a/b/x.fit", "a/b"},
      {"C:x.fit", "C:"},
      {"C:\\x.fit", "C:\\"},
      {"\\x.fit", "\\"},
      {"C:\\d\\e\\x.fit", "C:\\d\\e"},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_of(c.path), c.directory) << c.path;
}

TEST(WindowsOutputTarget, TheBatchFileByEverySpelling) {
  TempDir dir;
  write_file("copycmnd.bat", "copy");
  CreateDirectoryA("sub", nullptr);
  const std::string absolute = full_path("copycmnd.bat");
  struct Case {
    std::string path;
    bool is_it;
  };
  // The directory counts as well as the last name, so the spelling under sub is refused; letter
  // case does not count, and a mere prefix of the name is no match.
  const std::vector<Case> cases = {
      {"copycmnd.bat", true},
      {"COPYCMND.BAT", true},
      {".\\copycmnd.bat", true},
      {"sub\\..\\copycmnd.bat", true},
      {absolute, true},
      {absolute.substr(0, 2) + "copycmnd.bat", true},
      {"sub\\copycmnd.bat", false},
      {"copycmnd.ba", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_file_in_current_directory(c.path, "copycmnd.bat"), c.is_it) << c.path;
  }
}

TEST(WindowsOutputTarget, AnOutputIsWrittenBesideItsTargetAndMovedOntoIt) {
  TempDir dir;
  CreateDirectoryA("sub", nullptr);
  write_file("sub\\old.fit", "old bytes");
  // Covers replacing an existing file, creating a new one in a subdirectory, and a bare name with
  // no directory part.
  for (const std::string name : {"sub\\old.fit", "sub\\new.fit", "plain.fit"}) {
    const std::string before = read_file(name);
    Stream out;
    ASSERT_TRUE(out.open(name, StreamMode::write_binary)) << name;
    ASSERT_TRUE(out.write("new bytes", 9));
    // Until the close, the name keeps what it held (or stays missing).
    EXPECT_EQ(read_file(name), before);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(read_file(name), "new bytes") << name;
  }
  Stream given_up;
  // The loop above has already replaced old.fit, so "new bytes" is what must survive the discarded
  // "half".
  ASSERT_TRUE(given_up.open("sub\\old.fit", StreamMode::write_binary));
  ASSERT_TRUE(given_up.write("half", 4));
  given_up.discard();
  EXPECT_EQ(read_file("sub\\old.fit"), "new bytes");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    // rfind with position 0 can match only at the start, so it returns 0 just for names beginning
    // with the prefix; "old.fit" gives npos and passes.
    EXPECT_NE(entry.path().filename().string().rfind(".fitsparts-", 0), 0u) << entry.path();
  }
}

}  // namespace

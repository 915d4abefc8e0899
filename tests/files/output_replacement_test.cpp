// Outputs are written beside their target and renamed onto it when
// complete: what the target's name holds at each step, what a replaced
// file hands on, links, the in-place fallback, and the refusals with the
// reason of each.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/stream.h"
#include "in_child.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> hidden_files(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with(".fitsparts-"))
      found.push_back(entry.path().string());
  }
  return found;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

bool write_whole(const std::string& path, std::string_view bytes,
                 StreamMode mode = StreamMode::write_binary) {
  Stream out;
  return out.open(path, mode) && out.write(bytes.data(), bytes.size()) && out.close();
}

TEST(OutputReplacement, TheNameHoldsTheOldBytesUntilCloseAndTheNewOnesAfter) {
  TempDir dir;
  write_file("out", "old bytes");
  Stream out;
  ASSERT_TRUE(out.open("out", StreamMode::write_binary));
  const std::string big(3 * Stream::BUFFER_SIZE + 5, 'n');
  ASSERT_TRUE(out.write(big.data(), big.size()));
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(read_file("out"), "old bytes");
  ASSERT_EQ(hidden_files(".").size(), 1u) << "the bytes go to a hidden file beside the output";
  EXPECT_EQ(read_file(hidden_files(".")[0]), big);
  ASSERT_TRUE(out.close());
  EXPECT_EQ(read_file("out"), big);
  EXPECT_TRUE(hidden_files(".").empty());

  Stream given_up;
  ASSERT_TRUE(given_up.open("out", StreamMode::write_text));
  ASSERT_TRUE(given_up.write("half\n", 5));
  ASSERT_TRUE(given_up.flush());
  given_up.discard();
  EXPECT_EQ(read_file("out"), big);
  EXPECT_TRUE(hidden_files(".").empty());

  {
    Stream abandoned;
    ASSERT_TRUE(abandoned.open("out", StreamMode::write_binary));
    ASSERT_TRUE(abandoned.write("x", 1));
    ASSERT_TRUE(abandoned.flush());
  }
  EXPECT_EQ(read_file("out"), big) << "a stream destroyed unclosed was never finished";
  EXPECT_TRUE(hidden_files(".").empty());
}

// What a replaced file hands on, and where an output reached through links
// lands.
TEST(OutputReplacement, KeepsModeOwnerOtherLinksAndTheLinksThemselves) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string opened;  // the path the output is opened at
    std::string target;  // where its bytes must land
  };
  const std::vector<Case> cases = {
      {"mode bits and owner",
       [] {
         write_file("out", "old");
         ASSERT_EQ(::chmod("out", 0604), 0);
         // Only root may give a file away; an ordinary user's test keeps
         // its own owner.
         if (can_run_as_nobody()) {
           ASSERT_EQ(::chown("out", nobody_uid(), nobody_gid()), 0);
         }
       },
       "out", "out"},
      {"a hard link keeps the old bytes",
       [] {
         write_file("out", "old");
         fs::create_hard_link("out", "other");
       },
       "out", "out"},
      {"through a link",
       [] {
         write_file("target", "old");
         fs::create_symlink("target", "out");
       },
       "out", "target"},
      {"through a chain of relative links, each from its own directory",
       [] {
         fs::create_directories("a/b");
         write_file("a/target", "old");
         fs::create_symlink("a/b/second", "out");
         fs::create_symlink("../target", "a/b/second");
       },
       "out", "a/target"},
      {"through a dangling link", [] { fs::create_symlink("made", "out"); }, "out", "made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make();
    const bool existed = file_exists(c.target);
    const struct stat before = stat_of(c.target);

    ASSERT_TRUE(write_whole(c.opened, "new bytes"));

    EXPECT_EQ(read_file(c.target), "new bytes");
    const struct stat after = stat_of(c.target);
    if (existed) {
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      EXPECT_EQ(after.st_mode & 07777, 0666 & ~mask);
    }
    if (c.opened != c.target) {
      struct stat link;
      ASSERT_EQ(::lstat(c.opened.c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
    }
    if (file_exists("other")) {
      EXPECT_EQ(read_file("other"), "old");
    }
    EXPECT_TRUE(hidden_files(".").empty());
    EXPECT_TRUE(hidden_files(directory_of(c.target)).empty());
  }
}

// Refusals, each checked before anything is made, with the reason kept.
TEST(OutputReplacement, RefusalsLeaveEverythingAsItWasAndTellWhy) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string path;
    ExistingOutput existing;
    bool as_nobody;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing directory", [] {}, "nodir/out", ExistingOutput::replace, false, ENOENT},
      {"a file as the directory", [] { write_file("afile", "kept"); }, "afile/out",
       ExistingOutput::replace, false, ENOTDIR},
      {"a directory as the output", [] { fs::create_directory("out"); }, "out",
       ExistingOutput::replace, false, EISDIR},
      {"a link to a directory",
       [] {
         fs::create_directory("d");
         fs::create_symlink("d", "out");
       },
       "out", ExistingOutput::replace, false, EISDIR},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("out", 0666), 0); }, "out", ExistingOutput::replace, false,
       EINVAL},
      {"an existing output not to be replaced", [] { write_file("out", "kept"); }, "out",
       ExistingOutput::keep, false, EEXIST},
      {"a link to an existing output not to be replaced",
       [] {
         write_file("t", "kept");
         fs::create_symlink("t", "out");
       },
       "out", ExistingOutput::keep, false, EEXIST},
      {"a read-only existing file",
       [] {
         write_file("out", "kept");
         ASSERT_EQ(::chmod("out", 0444), 0);
       },
       "out", ExistingOutput::replace, true, EACCES},
      {"a new file in a directory that can't be written",
       [] {
         fs::create_directory("ro");
         ASSERT_EQ(::chmod("ro", 0555), 0);
       },
       "ro/out", ExistingOutput::replace, true, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && !can_run_as_nobody()) continue;  // NEEDS_ROOT
    TempDir dir;
    ASSERT_EQ(::chmod(".", 0777), 0);
    c.make();
    std::vector<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator("."))
      before.push_back(entry.path().string());
    ChildResult child = in_child({.as_nobody = c.as_nobody}, [&c] {
      Stream out;
      if (out.open(c.path, StreamMode::write_binary, c.existing)) return std::string("opened");
      return std::to_string(out.open_error());
    });
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.text, std::to_string(c.error)) << "errno " << child.text;
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator("."))
      after.push_back(entry.path().string());
    EXPECT_EQ(after, before);
    if (file_exists("out") && fs::is_regular_file("out")) {
      EXPECT_EQ(read_file("out"), "kept");
    }
  }
}

// An output that must not replace anything fails at close when a file has
// appeared at its name meanwhile, and leaves that file alone.
TEST(OutputReplacement, KeepRefusesAFileThatAppearedBeforeTheClose) {
  TempDir dir;
  Stream out;
  ASSERT_TRUE(out.open("out", StreamMode::write_binary, ExistingOutput::keep));
  ASSERT_TRUE(out.write("mine", 4));
  write_file("out", "someone else's");
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.open_error(), EEXIST);
  EXPECT_EQ(read_file("out"), "someone else's");
  EXPECT_TRUE(hidden_files(".").empty());

  Stream fresh;
  ASSERT_TRUE(fresh.open("fresh", StreamMode::write_binary, ExistingOutput::keep));
  ASSERT_TRUE(fresh.write("mine", 4));
  EXPECT_TRUE(fresh.close());
  EXPECT_EQ(read_file("fresh"), "mine");
}

// Where the directory can't take a new file but the existing output can be
// written, the output is written in place: emptied only at its first write,
// so that giving up before it changes nothing, and emptied again rather
// than left half-written when giving up after it.
TEST(OutputReplacement, InPlaceWhereTheDirectoryTakesNoNewFile) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    bool write;
    bool close;
    std::string left;
  };
  const std::vector<Case> cases = {
      {"written and closed", true, true, "new bytes"},
      {"given up before any write", false, false, "old bytes"},
      {"given up after a write", true, false, ""},
      {"closed with nothing written", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directory("ro");
    write_file("ro/out", "old bytes");
    ASSERT_EQ(::chmod("ro/out", 0666), 0);
    ASSERT_EQ(::chmod("ro", 0555), 0);
    const ino_t inode = stat_of("ro/out").st_ino;
    ChildResult child = in_child({.as_nobody = true}, [&c] {
      Stream out;
      if (!out.open("ro/out", StreamMode::write_binary))
        return "refused " + std::to_string(out.open_error());
      if (c.write && !(out.write("new bytes", 9) && out.flush()))
        return std::string("write failed");
      if (!c.close) {
        out.discard();
        return std::string("discarded");
      }
      return std::string(out.close() ? "closed" : "close failed");
    });
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.text, c.close ? "closed" : "discarded");
    EXPECT_EQ(read_file("ro/out"), c.left);
    EXPECT_EQ(stat_of("ro/out").st_ino, inode);
  }
}

// A link whose text names no file it reaches, as /proc/self/fd/N for a file
// that has lost its name: the file it reaches is written in place, and
// nothing is made where the text points.
TEST(OutputReplacement, AKernelLinkToAFileWithoutANameIsWrittenInPlace) {
  TempDir dir;
  write_file("gone", "old bytes");
  int fd = ::open("gone", O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::unlink("gone"), 0);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char text[256] = {};
  ASSERT_GT(::readlink(link.c_str(), text, sizeof text - 1), 0);
  ASSERT_FALSE(file_exists(text)) << text;

  EXPECT_TRUE(write_whole(link, "new"));

  char bytes[16] = {};
  EXPECT_EQ(::pread(fd, bytes, sizeof bytes, 0), 3);
  EXPECT_EQ(std::string(bytes), "new");
  EXPECT_FALSE(file_exists(text)) << "a file was made where the link's text points";
  EXPECT_TRUE(fs::is_empty("."));
  ::close(fd);
}

}  // namespace

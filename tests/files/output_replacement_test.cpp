// Outputs are written beside their target and renamed onto it when
// complete: what the target's name holds at each step, what a replaced
// file hands on, links, streams written directly, the refusals with the
// reason of each, and outputs committed together.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

void make_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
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
      {"a socket", [] { make_socket("out"); }, "out", ExistingOutput::replace, false, EINVAL},
      {"a FIFO not to be replaced", [] { ASSERT_EQ(::mkfifo("out", 0666), 0); }, "out",
       ExistingOutput::keep, false, EEXIST},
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
      // A regular file is never written in place: it would be lost half-way.
      {"a writable file in a directory that can't be written",
       [] {
         fs::create_directory("ro");
         write_file("ro/out", "kept");
         ASSERT_EQ(::chmod("ro/out", 0666), 0);
         ASSERT_EQ(::chmod("ro", 0555), 0);
       },
       "ro/out", ExistingOutput::replace, true, EACCES},
      {"a link to a writable file in a directory that can't be written",
       [] {
         fs::create_directory("ro");
         write_file("ro/target", "kept");
         ASSERT_EQ(::chmod("ro/target", 0666), 0);
         ASSERT_EQ(::chmod("ro", 0555), 0);
         fs::create_symlink("ro/target", "out");
       },
       "out", ExistingOutput::replace, true, EACCES},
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
    for (const char* kept : {"out", "ro/out", "ro/target"}) {
      if (file_exists(kept) && fs::is_regular_file(kept)) {
        EXPECT_EQ(read_file(kept), "kept");
      }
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

// A link whose text names no file it reaches, as /proc/self/fd/N for a file
// that has lost its name: the file it reaches is written directly, and
// nothing is made where the text points.
TEST(OutputReplacement, AKernelLinkToAFileWithoutANameIsWrittenDirectly) {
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

// What is not a regular file is written directly: there is no directory
// entry of its own to put a hidden file beside. The name stays what it was.
TEST(OutputReplacement, StreamsAreWrittenDirectly) {
  const std::string bytes = pattern_bytes(3 * Stream::BUFFER_SIZE + 7);
  TempDir dir;
  {
    SCOPED_TRACE("a link to /dev/null");
    fs::create_symlink("/dev/null", "null.img");
    EXPECT_TRUE(write_whole("null.img", bytes));
    EXPECT_TRUE(fs::is_symlink("null.img"));
  }
  {
    SCOPED_TRACE("a FIFO, and a reader at its other end");
    ASSERT_EQ(::mkfifo("fifo.img", 0666), 0);
    pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
      // The bytes the FIFO gives, into a file.
      const int in = ::open("fifo.img", O_RDONLY);
      const int out = ::open("got", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(in, buffer, sizeof buffer)) > 0) {
        if (::write(out, buffer, static_cast<size_t>(n)) != n) ::_exit(1);
      }
      ::_exit(n == 0 ? 0 : 1);
    }
    EXPECT_TRUE(write_whole("fifo.img", bytes, StreamMode::write_text));
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string crlf;
    for (char c : bytes) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(read_file("got"), crlf) << "a text stream translates into a FIFO too";
    struct stat st;
    ASSERT_EQ(::lstat("fifo.img", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  {
    SCOPED_TRACE("a pipe, through the kernel's link to it");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_TRUE(write_whole("/proc/self/fd/" + std::to_string(fds[1]), "into a pipe"));
    ::close(fds[1]);
    char got[64] = {};
    EXPECT_EQ(::read(fds[0], got, sizeof got), 11);
    EXPECT_EQ(std::string(got), "into a pipe");
    ::close(fds[0]);
  }
  EXPECT_TRUE(hidden_files(".").empty());
}

// Outputs closed into a group wait, complete, in their hidden files; the
// commit puts them all in place, and a group never committed changes no
// target.
TEST(OutputGroup, NoTargetChangesBeforeTheCommitAndAllDoAfterIt) {
  // The new one among them, too, through a hidden file.
  const HiddenFilesOnly hidden_files_only;
  for (bool committed : {true, false}) {
    SCOPED_TRACE(committed ? "committed" : "given up");
    TempDir dir;
    write_file("a.hdr", "old a");
    write_file("b.hdx", "old b");
    {
      OutputGroup group;
      const std::vector<std::string> names = {"a.hdr", "b.hdx", "c.tab"};
      for (const std::string& name : names) {
        Stream out;
        ASSERT_TRUE(out.open(name, StreamMode::write_binary));
        ASSERT_TRUE(out.write(("new " + name).data(), 4 + name.size()));
        ASSERT_TRUE(out.close_into(group));
        EXPECT_EQ(read_file("a.hdr"), "old a");
        EXPECT_EQ(read_file("b.hdx"), "old b");
        EXPECT_FALSE(file_exists("c.tab"));
      }
      EXPECT_EQ(hidden_files(".").size(), 3u);
      if (committed) {
        EXPECT_TRUE(group.commit());
      }
    }
    EXPECT_EQ(read_file("a.hdr"), committed ? "new a.hdr" : "old a");
    EXPECT_EQ(read_file("b.hdx"), committed ? "new b.hdx" : "old b");
    EXPECT_EQ(file_exists("c.tab"), committed);
    if (committed) {
      EXPECT_EQ(read_file("c.tab"), "new c.tab");
    }
    EXPECT_TRUE(hidden_files(".").empty());
  }
}

// The renames are one after the other: one that fails (a file appeared at
// a name that was not to be replaced) stops the commit there, says which,
// and leaves the outputs before it in place and none after it.
TEST(OutputGroup, ARenameThatFailsStopsTheCommitThere) {
  TempDir dir;
  OutputGroup group;
  for (const char* name : {"a.hdr", "b.hdx", "c.tab"}) {
    Stream out;
    ASSERT_TRUE(out.open(name, StreamMode::write_binary, ExistingOutput::keep));
    ASSERT_TRUE(out.write("mine", 4));
    ASSERT_TRUE(out.close_into(group));
  }
  write_file("b.hdx", "someone else's");
  EXPECT_FALSE(group.commit());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(group.failed_at(), 1u);
  EXPECT_EQ(read_file("a.hdr"), "mine");
  EXPECT_EQ(read_file("b.hdx"), "someone else's");
  EXPECT_FALSE(file_exists("c.tab"));
  EXPECT_TRUE(hidden_files(".").empty());
}

}  // namespace

// Streams, where the POSIX host's own files are needed: a descriptor made
// to fail, links, other users, FIFOs and devices, file-size limits.
#include "files/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction_dialogue.h"
#include "in_child.h"
#include "test_support.h"

namespace {

// Runs Stream against what a POSIX system can put in its way: links, permission bits, FIFOs,
// devices, another file taking the output's name, and a file-size limit. Apart from the test on
// /proc/self/mem, the tests work with relative names inside a TempDir, so that object has to be
// made before the first file. Where a limit or another user is needed, the stream runs inside
// in_child, whose function returns a text report; the parent checks that the child finished and
// then compares that text, and often the files left on disk.
constexpr size_t B = Stream::BUFFER_SIZE;

TEST(StreamEndOfFile, AReadErrorIsNotTheEnd) {
  // A process's own memory file opens as a regular file, and a read at its
  // offset 0 fails.
  if (!proc_mem_read_fails()) GTEST_SKIP() << "reads of /proc/self/mem do not fail here";
  for (StreamMode mode : {StreamMode::read_text, StreamMode::read_binary}) {
    SCOPED_TRACE(mode_name(mode));
    Stream in;
    ASSERT_TRUE(in.open("/proc/self/mem", mode));
    char buffer[10];
    // A count of 0 is also what a real end of file gives, so the flags checked next are the only
    // way for a caller to tell the two apart.
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(in.error());
    EXPECT_TRUE(in.read_failed());
    EXPECT_FALSE(in.eof());
  }
}

TEST(StreamModes, OpenNewCreatesOnlyWhereNothingStands) {
  TempDir dir;
  write_file("existing", "old content");
  write_file("target", "target content");
  ASSERT_EQ(::symlink("target", "link"), 0);
  // This name is taken by the link although the file it points to is missing. A check that
  // followed links would find nothing there and go on to create "nowhere".
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  for (const char* name : {"existing", "link", "dangling"}) {
    SCOPED_TRACE(name);
    Stream s;
    EXPECT_FALSE(s.open_new(name, StreamMode::write_text));
  }
  EXPECT_EQ(read_file("existing"), "old content");
  EXPECT_EQ(read_file("target"), "target content");
  EXPECT_FALSE(file_exists("nowhere")) << "a dangling link's target was made";

  Stream fresh;
  ASSERT_TRUE(fresh.open_new("fresh", StreamMode::write_text));
  ASSERT_TRUE(fresh.write("a\n", 2));
  ASSERT_TRUE(fresh.close());
  // Two bytes were handed over and three are on disk: open_new gives the stream the same text
  // translation as open does.
  EXPECT_EQ(read_file("fresh"), "a\r\n");
  Stream reader;
  EXPECT_FALSE(reader.open_new("fresh2", StreamMode::read_binary))
      << "only a creating mode makes a file";
  EXPECT_FALSE(file_exists("fresh2"));
}

TEST(StreamModes, AReadOnlyFileOpensOnlyForReading) {
  // Permission bits don't hold root back, so the opens below must run as an unprivileged user, and
  // only root can switch to one.
  SKIP_UNLESS_ROOT();
  TempDir dir;
  write_file("ro", "keep me");
  ::chmod("ro", 0444);
  std::filesystem::create_directory("locked");
  ::chmod("locked", 0555);
  ChildResult child = in_child({.as_nobody = true}, [] {
    std::string report;
    // The order of the modes fixes the order of the words in the report, which the parent compares
    // as one string.
    for (StreamMode mode : {StreamMode::read_text, StreamMode::write_text, StreamMode::write_binary,
                            StreamMode::read_binary}) {
      Stream s;
      report += std::string(mode_name(mode)) + (s.open("ro", mode) ? ":opened " : ":refused ");
      Stream t;
      // Refused in all four modes, for two reasons: the reading modes need an existing file, and
      // the writing modes can't add a name to a directory with mode 0555.
      report += (t.open("locked/new", mode) ? "new:opened " : "new:refused ");
    }
    return report;
  });
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.text,
            "r:opened new:refused w:refused new:refused "
            "w+b:refused new:refused read-only binary:opened new:refused ");
  EXPECT_EQ(read_file("ro"), "keep me");
  EXPECT_FALSE(file_exists("locked/new"));
}

// A source must be a regular file; an output may also be a stream (a
// device, a FIFO: see output_replacement_test.cpp), but never a directory.
TEST(StreamModes, DirectoriesFifosAndDevicesAreRefusedAsSourcesWithoutBlocking) {
  TempDir dir;
  std::filesystem::create_directory("adir");
  ASSERT_EQ(::mkfifo("afifo", 0666), 0);
  std::filesystem::create_directory_symlink("adir", "dirlink");
  // An open that waited for a FIFO's other end would never return.
  ::alarm(30);
  for (const std::string path : {"adir", "afifo", "dirlink", "/dev/null"}) {
    for (StreamMode mode : {StreamMode::read_text, StreamMode::read_binary}) {
      Stream s;
      EXPECT_FALSE(s.open(path, mode)) << path << " as " << mode_name(mode);
      EXPECT_FALSE(s.is_open());
    }
  }
  for (const std::string path : {"adir", "dirlink"}) {
    for (StreamMode mode : {StreamMode::write_text, StreamMode::write_binary}) {
      Stream s;
      EXPECT_FALSE(s.open(path, mode)) << path << " as " << mode_name(mode);
      // The reason is kept after the refusal and is the same for the directory itself and for a
      // link that leads to it.
      EXPECT_EQ(s.open_error(), EISDIR);
      EXPECT_FALSE(s.is_open());
    }
  }
  ::alarm(0);
  // A refused open must leave each thing as it was. lstat is used where the name itself matters:
  // stat would follow "dirlink" and report the directory behind it.
  struct stat st;
  ASSERT_EQ(::stat("adir", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(::lstat("afifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat("dirlink", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(StreamSameFile, TellsTheSameFileByDeviceAndInode) {
  TempDir dir;
  write_file("a", "same bytes");
  write_file("b", "same bytes");
  std::filesystem::create_directory("sub");
  std::filesystem::create_hard_link("a", "hard");
  std::filesystem::create_symlink("a", "soft");
  std::filesystem::create_symlink("missing", "dangling");
  struct Case {
    const char* path;
    bool same;
  };
  // "b" holds the same bytes as "a", so a comparison of contents would wrongly match it. "missing"
  // and "dangling" lead to no file at all, which has to count as different and not as an error.
  const std::vector<Case> cases = {
      {"a", true},  {"./a", true},  {"sub/../a", true}, {"hard", true},      {"soft", true},
      {"b", false}, {"sub", false}, {"missing", false}, {"dangling", false},
  };
  Stream s;
  ASSERT_TRUE(s.open("a", StreamMode::read_binary));
  for (const auto& c : cases) EXPECT_EQ(s.same_file_as(c.path), c.same) << c.path;
  // Here neither name is the one the file was first made under: the stream was opened by a hard
  // link and is compared through a symbolic one.
  Stream t;
  ASSERT_TRUE(t.open("hard", StreamMode::read_binary));
  EXPECT_TRUE(t.same_file_as("soft"));
}

// One run hands over `pieces` writes of `piece` bytes, each ending in LF. In text mode each piece
// takes one byte more on disk: 100 pieces of 10 make 1100 bytes, which break a limit of 1050 but
// just fit one of 1100.
struct WriteFailureCase {
  const char* what;
  StreamMode mode;
  size_t piece;
  size_t pieces;
  long limit;
  bool fails;
};

TEST(StreamWriteFailure, IsReportedAndDiscardLeavesNothing) {
  const std::vector<WriteFailureCase> cases = {
      {"one small binary write over the limit", StreamMode::write_binary, 5000, 1, 1000, true},
      {"many buffered binary writes", StreamMode::write_binary, 100, 50, 1000, true},
      {"one write larger than the buffer", StreamMode::write_binary, B + 10, 1, 1000, true},
      {"text lines whose CRs pass the limit", StreamMode::write_text, 10, 100, 1050, true},
      {"exactly up to the limit is no failure", StreamMode::write_binary, 100, 10, 1000, false},
      {"text exactly up to the limit is no failure", StreamMode::write_text, 10, 100, 1100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ChildResult child = in_child({.file_size_limit = c.limit}, [&c] {
      Stream out;
      if (!out.open("out", c.mode)) return std::string("open refused");
      std::string piece(c.piece - 1, 'w');
      piece += '\n';
      bool writes_ok = true;
      // The loop goes on after a failure, and write stands first in the condition so that it is
      // called each time; writes_ok stays false once one write has failed.
      for (size_t i = 0; i < c.pieces; ++i)
        writes_ok = out.write(piece.data(), piece.size()) && writes_ok;
      bool error_seen = out.error();
      bool closed_ok = out.close();
      // Both answers are needed: bytes still in the buffer meet the limit only when close writes
      // them out, so the writes alone may all report success.
      if (closed_ok && writes_ok) return std::string("succeeded");
      out.discard();
      return std::string("failed writes_ok=") + (writes_ok ? "1" : "0") +
             " error=" + (error_seen || !writes_ok ? "1" : "0") +
             " exists=" + (file_exists("out") ? "1" : "0");
    });
    ASSERT_TRUE(child.finished);
    if (c.fails) {
      // Only the outcome and "exists=0" are checked, since it depends on the buffering whether the
      // failure shows in a write or at the close.
      EXPECT_EQ(child.text.substr(0, 6), "failed") << child.text;
      EXPECT_NE(child.text.find("exists=0"), std::string::npos) << child.text;
      EXPECT_FALSE(file_exists("out"));
    } else {
      EXPECT_EQ(child.text, "succeeded");
      // In the cases that succeed, the output fills the limit to the last byte, so the file's size
      // must equal it.
      EXPECT_EQ(read_file("out").size(), static_cast<size_t>(c.limit));
    }
  }
}

TEST(StreamWriteFailure, AFailedWriteIsKeptAndNotAnEndOfFile) {
  TempDir dir;
  ChildResult child = in_child({.file_size_limit = 100}, [] {
    Stream out;
    if (!out.open("out", StreamMode::write_binary)) return std::string("open refused");
    // One byte more than the buffer holds, so the data can't just wait there and the failure shows
    // in this write, not first at the close.
    std::string big(B + 1, 'x');
    std::string report = out.write(big.data(), big.size()) ? "write ok;" : "write failed;";
    // A single byte would fit in the buffer, but the stream must not report success again once
    // bytes before it have been lost.
    report += out.write("y", 1) ? "later write ok;" : "later write failed;";
    report += out.error() ? "error;" : "no error;";
    report += out.eof() ? "eof;" : "no eof;";
    report += out.close() ? "close ok" : "close failed";
    return report;
  });
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.text, "write failed;later write failed;error;no eof;close failed");
}

TEST(StreamDiscard, LeavesAFileThatHasSinceReplacedTheOutput) {
  TempDir dir;
  Stream s;
  ASSERT_TRUE(s.open("out", StreamMode::write_binary));
  ASSERT_TRUE(s.write("partial", 7));
  write_file("other", "someone else's");
  std::filesystem::rename("other", "out");
  // The name now belongs to another file while the stream is still open. A discard that went by
  // the name alone would delete that file.
  s.discard();
  EXPECT_EQ(read_file("out"), "someone else's");
}

TEST(StreamDiscard, ThroughALinkKeepsTheLinkAndItsTarget) {
  TempDir dir;
  write_file("target", "old");
  std::filesystem::create_symlink("target", "link");
  Stream s;
  ASSERT_TRUE(s.open("link", StreamMode::write_binary));
  ASSERT_TRUE(s.write("half written", 12));
  // The flush pushes the bytes out of the buffer before the discard. The target must still read
  // "old", so unfinished output may not go into it.
  ASSERT_TRUE(s.flush());
  s.discard();
  EXPECT_TRUE(file_exists("link"));
  EXPECT_EQ(read_file("target"), "old");
}

TEST(StreamDiscard, AfterAFailedCloseStillRemovesTheFile) {
  TempDir dir;
  ChildResult child = in_child({.file_size_limit = 10}, [] {
    Stream out;
    if (!out.open("out", StreamMode::write_binary)) return std::string("open refused");
    // The result is left unchecked: 16 bytes pass the limit of 10, but a small write may just be
    // buffered and fail only at the close, which the report records.
    out.write("0123456789abcdef", 16);
    std::string report = out.close() ? "closed;" : "close failed;";
    // The close has already failed here, so discard must still know which file to remove after
    // that.
    out.discard();
    return report + (file_exists("out") ? "left" : "removed");
  });
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.text, "close failed;removed");
}

}  // namespace

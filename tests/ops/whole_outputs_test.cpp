// Outputs are whole or not at all, end to end through the real program: a
// regular file is never written in place, a split that fails half-way
// leaves the earlier set, and what killed runs leave in a directory is
// swept by the next run there without touching what live runs hold.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string PRIMARY =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    0", "END"});

std::string table_header(int rows) {
  return header_of(
      {"XTENSION= 'BINTABLE'", "BITPIX  =                    8", "NAXIS   =                    2",
       "NAXIS1  =                 2880",
       "NAXIS2  = " + std::string(20 - std::to_string(rows).size(), ' ') + std::to_string(rows),
       "PCOUNT  =                    0", "GCOUNT  =                    1",
       "TFIELDS =                    0", "END"});
}

off_t size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void make_sparse(const std::string& path, const std::string& head, off_t size) {
  write_file(path, head);
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// Starts the program (or another: `tool` before its arguments) in
// `directory` with nothing to read and nowhere to write but /dev/null.
pid_t start_program(const std::vector<std::string>& args, const std::string& directory,
                    const std::vector<std::string>& tool = {}) {
  std::vector<std::string> strings = tool;
  strings.push_back(FITSPARTS_BINARY);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) ::dup2(null, fd);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (!tool.empty()) {
      // A program built with the sanitizers can't check for leaks under a
      // tracer, and would end in that check instead of by itself.
      const char* given = std::getenv("ASAN_OPTIONS");
      const std::string options = std::string(given ? given : "") + ":detect_leaks=0";
      ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Waits, a millisecond at a time, until a hidden file in `directory` has
// grown past 1 MiB: the copy into it is under way.
bool copy_under_way(const std::string& directory) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (largest_output_under_way(directory) < (1 << 20)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---------------------------------------------------------------------------
// A directory the output can't be made in, holding an earlier output that
// could be written: the output is refused before anything is made, and the
// earlier one keeps its bytes, whatever would have come next (a file-size
// limit met half-way, a kill in the middle of a long copy). There is no
// copy to cut short: the run ends by itself at once.

TEST(WholeOutputs, NoRegularFileIsWrittenInPlace) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    bool big_source;
    std::optional<long> file_size_limit;
  };
  const std::vector<Case> cases = {
      {"under a file-size limit", false, 1000 * 512},
      {"with a copy of gigabytes ahead", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    if (c.big_source) {
      make_sparse(dir / "x.fit", PRIMARY, off_t{3} << 30);
    } else {
      write_file(dir / "x.fit", PRIMARY + pattern_bytes(1200 * 512, 3));
    }
    ASSERT_EQ(::chmod((dir / "x.fit").c_str(), 0644), 0);
    fs::create_directory(dir / "ro");
    write_file(dir / "ro/x.img", "the earlier output\n");
    ASSERT_EQ(::chmod((dir / "ro/x.img").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
    const ino_t inode = inode_of(dir / "ro/x.img");

    CommandResult run = run_command({.args = {"img", "-f", "-d", "ro", "x.fit"},
                                     .directory = dir.path().string(),
                                     .as_nobody = true,
                                     .file_size_limit = c.file_size_limit,
                                     .time_limit_seconds = 20});

    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "fitsparts: Can't open ro/x.img: Permission denied\n");
    EXPECT_EQ(read_file(dir / "ro/x.img"), "the earlier output\n");
    EXPECT_EQ(inode_of(dir / "ro/x.img"), inode);
    EXPECT_TRUE(hidden_files_in(dir / "ro").empty());
  }
}

// ---------------------------------------------------------------------------
// A split whose data file meets a file-size limit after its headers are
// complete: none of the three is put in place, so the set on disk is still
// the earlier one, whole, and joins back to the earlier source.

TEST(WholeOutputs, ASplitThatFailsHalfWayLeavesTheEarlierSet) {
  TempDir dir;
  const std::string earlier = PRIMARY + table_header(2) + pattern_bytes(2 * 2880, 5);
  write_file(dir / "x.fit", earlier);
  ASSERT_EQ(
      run_command({.args = {"split-tab", "x.fit"}, .directory = dir.path().string()}).exit_status,
      0);
  std::map<std::string, std::string> set;
  for (const char* name : {"x.hdr", "x.hdx", "x.tab"}) set[name] = read_file(dir / name);

  write_file(dir / "x.fit",
             header_of({"SIMPLE  =                    T", "COMMENT a new primary header", "END"}) +
                 table_header(250) + pattern_bytes(250 * 2880, 6));
  CommandResult split = run_command({.args = {"split-tab", "-f", "x.fit"},
                                     .directory = dir.path().string(),
                                     .file_size_limit = 1000 * 512});
  EXPECT_EQ(split.exit_status, 1);
  EXPECT_EQ(split.err, "fitsparts: Can't write x.tab: File too large\n");
  for (const auto& [name, bytes] : set) EXPECT_EQ(read_file(dir / name), bytes) << name;
  EXPECT_TRUE(hidden_files_in(dir.path().string()).empty());

  fs::create_directory(dir / "out");
  CommandResult join = run_command(
      {.args = {"join-tab", "-d", "out", "x.hdr", "x.hdx", "x.tab"}, .directory = dir.path()});
  EXPECT_EQ(join.exit_status, 0) << join.err;
  EXPECT_EQ(read_file(dir / "out/x.fit"), earlier);
}

// An output that is a FIFO is written as a stream; when its reader goes
// away, the program's own write to it fails (its SIGPIPE does not end the
// run), the failure is reported, and the run ends as after any failed write.
TEST(WholeOutputs, AFifoWhoseReaderGoesAwayIsAFailedWrite) {
  TempDir dir;
  write_file(dir / "x.fit", PRIMARY + pattern_bytes(4 << 20, 9));
  ASSERT_EQ(::mkfifo((dir / "x.img").c_str(), 0666), 0);
  pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Takes a little, then goes away.
    const int in = ::open((dir / "x.img").c_str(), O_RDONLY);
    char buffer[1000];
    ::_exit(in >= 0 && ::read(in, buffer, sizeof buffer) > 0 ? 0 : 1);
  }
  CommandResult run = run_command(
      {.args = {"img", "-f", "x.fit"}, .directory = dir.path(), .time_limit_seconds = 20});
  EXPECT_EQ(wait_for(reader), 0);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "fitsparts: Can't write x.img: Broken pipe\n");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "x.img").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(hidden_files_in(dir.path().string()).empty());
}

// ---------------------------------------------------------------------------
// A new output is a file without a name until it is whole, where the file
// system makes such files; where it makes none (the switch stands in for
// one), a hidden file. Caught in the middle of its copy, the one or the
// other is being written and nothing stands at the output's name; both end
// with the same bytes.

bool same_bytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
      return false;
  }
  return !x && !y;
}

TEST(NewOutputs, AreUnnamedUntilWholeOrHiddenWhereTheFileSystemCant) {
  TempDir dir;
  fs::create_directory(dir / "out");
  if (!makes_unnamed_files(dir / "out")) GTEST_SKIP() << "this file system makes no unnamed files";
  // Sparse, with bytes of their own at both ends: it copies for a while.
  const off_t size = off_t{1} << 30;
  make_sparse(dir / "big.fit", PRIMARY + pattern_bytes(1 << 20, 3), size);
  {
    std::ofstream tail(dir / "big.fit", std::ios::binary | std::ios::in);
    tail.seekp(size - (1 << 20));
    const std::string bytes = pattern_bytes(1 << 20, 4);
    tail.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (bool hidden_only : {false, true}) {
    SCOPED_TRACE(hidden_only ? "no unnamed files" : "unnamed files");
    std::optional<HiddenFilesOnly> switched;
    if (hidden_only) switched.emplace();
    const pid_t pid = start_program({"img", "-d", "out", "big.fit"}, dir.path());
    switched.reset();
    ASSERT_TRUE(copy_under_way(dir / "out"));
    ::kill(pid, SIGSTOP);
    EXPECT_EQ(hidden_files_in(dir / "out").size(), hidden_only ? 1u : 0u);
    EXPECT_FALSE(file_exists(dir / "out/big.img")) << "a partial output stands under its name";
    ::kill(pid, SIGCONT);
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(hidden_files_in(dir / "out").empty());
    // The data after the one-block header.
    const std::string expected = dir / "expected.img";
    {
      std::ifstream from(dir / "big.fit", std::ios::binary);
      std::ofstream to(expected, std::ios::binary);
      from.seekg(2880);
      to << from.rdbuf();
    }
    EXPECT_TRUE(same_bytes(dir / "out/big.img", expected));
    fs::remove(expected);
    fs::remove(dir / "out/big.img");
  }
}

// Where a file without a name may not be linked by its handle alone (the
// kernel's refusal to a process without CAP_DAC_READ_SEARCH before Linux
// 6.10, made here by the run's seccomp filter), a new output is linked
// through its /proc name instead: an unprivileged run's outputs are whole,
// and no file of any other name is made. Two outputs of one run, the second
// linked the way the first found; one copied by the kernel.
TEST(NewOutputs, LinkedThroughTheirProcNameWhereALinkByHandleIsRefused) {
  SKIP_UNLESS_ROOT();
  TempDir dir;
  fs::create_directory(dir / "out");
  fs::permissions(dir / "out", fs::perms::all);
  if (!makes_unnamed_files(dir / "out")) GTEST_SKIP() << "this file system makes no unnamed files";
  if (!can_refuse_link_by_handle()) GTEST_SKIP() << "no seccomp filter can be set here";
  const std::string image =
      header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                 "NAXIS   =                    1", "NAXIS1  =              1048576", "END"});
  const std::string data = pattern_bytes(1048576, 5);
  write_file(dir / "a.fit", image + data);
  write_file(dir / "b.fit", PRIMARY);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"two headers",
       {"hdr", "-d", "out", "a.fit", "b.fit"},
       {{"a.hdr", image}, {"b.hdr", PRIMARY}}},
      {"data copied by the kernel", {"img", "-d", "out", "a.fit"}, {{"a.img", data}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandResult run = run_command({.args = c.args,
                                     .directory = dir.path(),
                                     .stdin_kind = StandardInput::ended_pipe,
                                     .as_nobody = true,
                                     .no_link_by_handle = true});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : c.outputs) {
      expected.push_back(name);
      EXPECT_EQ(read_file(dir / ("out/" + name)), bytes) << name;
    }
    EXPECT_EQ(names, expected);
    for (const auto& [name, bytes] : c.outputs) fs::remove(dir / ("out/" + name));
  }
}

// ---------------------------------------------------------------------------
// A split of many HDUs caught in its last copy, when all of its earlier
// outputs wait together for their commit, each closed under a name of its
// group: a caught signal removes them all, and what a SIGKILL leaves the
// next run there sweeps. No output of the split ever stands under its name.
TEST(WholeOutputs, AManyPieceSplitEndedBeforeItsCommitLeavesNothing) {
  const std::string image =
      header_of({"XTENSION= 'IMAGE   '", "BITPIX  =                    8",
                 "NAXIS   =                    1", "NAXIS1  =                 2880",
                 "PCOUNT  =                    0", "GCOUNT  =                    1", "END"});
  const std::string last =
      header_of({"XTENSION= 'IMAGE   '", "BITPIX  =                    8",
                 "NAXIS   =                    1", "NAXIS1  =           4294967296",
                 "PCOUNT  =                    0", "GCOUNT  =                    1", "END"});
  std::string head =
      header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                 "NAXIS   =                    0", "EXTEND  =                    T", "END"});
  for (int i = 0; i < 40; ++i) head += image + pattern_bytes(2880, i);
  head += last;
  struct Case {
    const char* what;
    int signal;
  };
  for (const Case& c :
       std::vector<Case>{{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGKILL", SIGKILL}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The last data area, padded to whole blocks.
    const off_t data = ((off_t{4} << 30) + 2879) / 2880 * 2880;
    make_sparse(dir / "x.fits", head, static_cast<off_t>(head.size()) + data);
    write_file(dir / "small.fit", PRIMARY);
    fs::create_directory(dir / "out");
    const pid_t pid = start_program({"split", "-d", "out", "x.fits"}, dir.path());
    ASSERT_TRUE(copy_under_way(dir / "out"));
    // The 81 outputs before it wait, all but a few set aside under the
    // group's names.
    EXPECT_GT(hidden_files_in(dir / "out").size(), 60u);
    ::kill(pid, c.signal);
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      EXPECT_TRUE(entry.path().filename().string().starts_with(".fitsparts-"))
          << entry.path() << " stands under an output's name";
    }
    if (c.signal != SIGKILL) {
      EXPECT_EQ(hidden_files_in(dir / "out").size(), 0u);
    }

    CommandResult next =
        run_command({.args = {"hdr", "-d", "out", "small.fit"}, .directory = dir.path()});
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_EQ(hidden_files_in(dir / "out").size(), 0u) << "the killed split's files stay";
    EXPECT_EQ(read_file(dir / "out/small.hdr"), PRIMARY);
  }
}

// ---------------------------------------------------------------------------
// Sweeping: the hidden file a SIGKILLed run leaves is removed by the next
// run that writes into that directory; names of another form are left.

TEST(HiddenFileSweep, ALeftoverOfAKilledRunIsRemovedByTheNextRunThere) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"an extraction", {"img", "-d", "out", "big.fit"}},
      {"a join", {"join", "-d", "out", "big.hdr", "big.img"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    make_sparse(dir / "big.fit", PRIMARY, off_t{4} << 30);
    write_file(dir / "big.hdr", PRIMARY);
    make_sparse(dir / "big.img", "", off_t{4} << 30);
    write_file(dir / "small.fit", PRIMARY + pattern_bytes(2880, 1));
    fs::create_directory(dir / "out");
    // Names that are not of the program's hidden files stay whatever they
    // hold: a file set aside under another form, a name too short.
    const std::vector<std::string> others = {dir / "out/.fitsparts-1a2b-3c4d",
                                             dir / "out/.fitsparts-short"};
    for (const std::string& other : others) write_file(other, "someone's");

    // The killed run through a hidden file, as on a file system that makes
    // no unnamed files (or for a replacement); the next run sweeps however
    // it makes its own output.
    std::optional<HiddenFilesOnly> switched(std::in_place);
    const pid_t pid = start_program(c.args, dir.path());
    switched.reset();
    ASSERT_TRUE(copy_under_way(dir / "out"));
    ::kill(pid, SIGKILL);
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(hidden_files_in(dir / "out").size(), others.size() + 1) << "nothing was left";

    CommandResult next =
        run_command({.args = {"hdr", "-d", "out", "small.fit"}, .directory = dir.path()});
    EXPECT_EQ(next.exit_status, 0) << next.err;
    std::vector<std::string> left = hidden_files_in(dir / "out");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, others);
    EXPECT_EQ(read_file(dir / "out/small.hdr"), PRIMARY);
  }
}

// A run stopped in the middle of its copy still lives: another run into the
// same directory leaves its hidden file, and once continued it finishes.
TEST(HiddenFileSweep, AHiddenFileOfALiveRunIsLeftAlone) {
  const HiddenFilesOnly hidden_files_only;
  TempDir dir;
  const off_t size = off_t{1} << 30;
  make_sparse(dir / "big.fit", PRIMARY, size);
  write_file(dir / "small.fit", PRIMARY + pattern_bytes(2880, 1));
  fs::create_directory(dir / "out");

  const pid_t pid = start_program({"img", "-d", "out", "big.fit"}, dir.path());
  ASSERT_TRUE(copy_under_way(dir / "out"));
  ::kill(pid, SIGSTOP);
  const std::vector<std::string> held = hidden_files_in(dir / "out");
  ASSERT_EQ(held.size(), 1u) << "the copy was over before the stop";
  const ino_t inode = inode_of(held[0]);

  CommandResult other =
      run_command({.args = {"hdr", "-d", "out", "small.fit"}, .directory = dir.path()});
  EXPECT_EQ(other.exit_status, 0) << other.err;
  EXPECT_EQ(inode_of(held[0]), inode) << "a live run's hidden file was removed";

  ::kill(pid, SIGCONT);
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(size_of(dir / "out/big.img"), size - 2880);
  EXPECT_TRUE(hidden_files_in(dir / "out").empty());
}

// Many runs at once into one directory, some killed at random moments,
// round after round, each run sweeping the directory as it starts: a run
// that was not killed made its outputs (no other run took its hidden
// file), every output there is whole, and once all have ended one more run
// leaves no hidden file behind.
TEST(HiddenFileSweep, ParallelRunsWithRandomKillsLeaveOnlyWholeOutputs) {
  // Every output through a hidden file, as on a file system that makes no
  // unnamed files: a run killed in its copy leaves one for the next to sweep.
  const HiddenFilesOnly hidden_files_only;
  TempDir dir;
  fs::create_directory(dir / "out");
  std::map<std::string, std::string> expected;  // output in out/ -> its bytes
  std::vector<std::vector<std::string>> runs;   // the arguments of each kind of run
  for (int i = 0; i < 4; ++i) {
    const std::string data =
        pattern_bytes(static_cast<size_t>(1 << 20) * (i + 1), static_cast<unsigned>(i));
    const std::string s = "s" + std::to_string(i);
    write_file(dir / (s + ".fit"), PRIMARY + data);
    expected["out/" + s + ".img"] = data;
    runs.push_back({"img", "-f", "-d", "out", s + ".fit"});
    const std::string t = "t" + std::to_string(i);
    const std::string header = table_header(100 * (i + 1));
    write_file(dir / (t + ".fit"), PRIMARY + header + data);
    expected["out/" + t + ".hdr"] = PRIMARY;
    expected["out/" + t + ".hdx"] = header;
    expected["out/" + t + ".tab"] = data;
    runs.push_back({"split-tab", "-f", "-d", "out", t + ".fit"});
  }
  std::mt19937 random(20261224);
  int killed_in_all = 0;
  size_t leftovers_seen = 0;
  // 20 rounds, and more (up to 60) until a kill has come in the middle of
  // a run and left a hidden file: the case is about those.
  for (int round = 0; round < 20 || (leftovers_seen == 0 && round < 60); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> pids;
    const auto round_start = std::chrono::steady_clock::now();
    for (int i = 0; i < 32; ++i) {
      pids.push_back(start_program(runs[random() % runs.size()], dir.path()));
    }
    // A third of them killed, each at a moment of its own in the first
    // 8 ms of the round: before, during or after its copy. Until a kill has
    // come in the middle of a run the window widens by 8 ms a round, since
    // a slow start (a sanitized build, a loaded machine) puts every copy
    // after the first 8 ms.
    const int window = 8000 * (leftovers_seen == 0 ? std::min(round + 1, 50) : 1);
    std::vector<std::pair<std::chrono::microseconds, pid_t>> kills;
    for (pid_t pid : pids) {
      if (random() % 3 == 0) kills.push_back({std::chrono::microseconds(random() % window), pid});
    }
    std::sort(kills.begin(), kills.end());
    for (const auto& [at, pid] : kills) {
      std::this_thread::sleep_until(round_start + at);
      ::kill(pid, SIGKILL);
      // What the runs killed so far left, before a run that starts later
      // in the round sweeps it.
      leftovers_seen += abandoned_hidden_files_in(dir / "out").size();
    }
    for (pid_t pid : pids) {
      const int status = wait_for(pid);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        ++killed_in_all;
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    // What the killed runs left, which the next round's runs sweep.
    leftovers_seen += hidden_files_in(dir / "out").size();
    for (const auto& [name, bytes] : expected) {
      if (file_exists(dir / name)) {
        EXPECT_EQ(read_file(dir / name), bytes) << name;
      }
    }
  }
  EXPECT_GT(killed_in_all, 0);
  EXPECT_GT(leftovers_seen, 0u) << "no kill came in the middle of a run";
  write_file(dir / "small.fit", PRIMARY);
  CommandResult last =
      run_command({.args = {"hdr", "-f", "-d", "out", "small.fit"}, .directory = dir.path()});
  EXPECT_EQ(last.exit_status, 0) << last.err;
  EXPECT_TRUE(hidden_files_in(dir / "out").empty());
}

// ---------------------------------------------------------------------------
// --sync: the same bytes, and each output's bytes put on the device before
// any of its operation's outputs takes its name, its directory after each
// rename. Told by the calls themselves where strace is there to see them.

std::vector<std::string> calls_traced(const std::string& log) {
  std::vector<std::string> calls;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    // "PID name(arguments) = result"
    const size_t name = line.find_first_not_of("0123456789 ");
    const size_t paren = line.find('(');
    if (name < paren && paren != std::string::npos)
      calls.push_back(line.substr(name, paren - name));
  }
  return calls;
}

TEST(SyncedOutputs, AreTheSameBytesAndPutOnTheDeviceBeforeTheirNames) {
  TempDir dir;
  const std::string data = pattern_bytes(300000, 7);
  write_file(dir / "x.fit", PRIMARY + data);
  write_file(dir / "t.fit", PRIMARY + table_header(2) + pattern_bytes(2 * 2880, 8));
  write_file(dir / "p.hdr", PRIMARY);
  write_file(dir / "p.img", data);
  const std::vector<std::vector<std::string>> runs = {
      {"img", "x.fit"}, {"hdr", "x.fit"}, {"split-tab", "t.fit"}, {"join", "p.hdr", "p.img"}};
  const bool traced = ::access("/usr/bin/strace", X_OK) == 0;
  // New outputs as files without a name, linked at their names; and all
  // through hidden files, renamed.
  for (bool hidden_only : {false, true}) {
    std::optional<HiddenFilesOnly> switched;
    if (hidden_only) switched.emplace();
    for (const std::vector<std::string>& run : runs) {
      SCOPED_TRACE(run.front() + (hidden_only ? " through hidden files" : ""));
      for (bool sync : {false, true}) {
        const std::string out = sync ? "synced" : "plain";
        fs::create_directory(dir / out);
        std::vector<std::string> args = {run.front(), "-d", out};
        if (sync) args.push_back("--sync");
        args.insert(args.end(), run.begin() + 1, run.end());
        const std::string log = dir / (out + ".calls");
        const pid_t pid = start_program(
            args, dir.path(),
            traced ? std::vector<
                         std::string>{"/usr/bin/strace", "-f", "-qq", "-o", log, "-e",
                                      "trace=fdatasync,fsync,rename,renameat,renameat2,link,linkat"}
                   : std::vector<std::string>{});
        const int status = wait_for(pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        if (!traced) continue;
        const std::vector<std::string> calls = calls_traced(log);
        const auto count = [&calls](std::string_view name) {
          return std::count(calls.begin(), calls.end(), name);
        };
        const auto renames = count("rename") + count("renameat") + count("renameat2");
        const size_t outputs = run.front() == "split-tab" ? 3 : 1;
        if (hidden_only) {
          EXPECT_EQ(static_cast<size_t>(renames), outputs);
          EXPECT_EQ(count("linkat"), 0);
        } else {
          // A link by the handle that this user may not make is tried again
          // through /proc: a name given is one link or one rename.
          EXPECT_GE(static_cast<size_t>(renames + count("linkat")), outputs);
        }
        EXPECT_EQ(static_cast<size_t>(count("fdatasync")), sync ? outputs : 0);
        EXPECT_EQ(static_cast<size_t>(count("fsync")), sync ? outputs : 0);
        if (sync) {
          // Every output's bytes before the first rename; the directory after
          // each.
          const auto naming = [](const std::string& c) {
            return c.starts_with("rename") || c == "linkat";
          };
          const auto first_rename = std::find_if(calls.begin(), calls.end(), naming);
          EXPECT_EQ(std::count(calls.begin(), first_rename, "fdatasync"),
                    static_cast<long>(outputs));
          for (auto at = first_rename; at != calls.end(); ++at) {
            if (naming(*at) && !(at + 1 != calls.end() && at[1] == "linkat")) {
              EXPECT_TRUE(at + 1 != calls.end() && at[1] == "fsync");
            }
          }
        }
      }
      for (const auto& entry : fs::directory_iterator(dir / "plain")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(read_file(dir / ("synced/" + name)), read_file(entry.path().string())) << name;
      }
      fs::remove_all(dir / "plain");
      fs::remove_all(dir / "synced");
    }
  }
}

}  // namespace

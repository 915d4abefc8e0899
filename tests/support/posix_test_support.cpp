// The parts of the test support that run the real program or drop to
// another user: POSIX only.
#include "in_child.h"
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <stdexcept>

namespace {

// In a child before its exec: from here on every linkat with AT_EMPTY_PATH
// in its flags fails with ENOENT, the kernel's answer to a process that
// may not link a file by its handle. False when the filter can't be set.
bool refuse_link_by_handle() {
  // Jump offsets count the instructions to skip. A syscall other than linkat skips 3 and lands on
  // ALLOW; a linkat without AT_EMPTY_PATH skips 1, past the ERRNO return, to the same ALLOW. An
  // instruction added or removed between a jump and its target changes these numbers.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 3),
      // The flags, linkat's fifth argument: its low word.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOENT & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without root, the kernel takes a filter only from a process that has given up gaining
  // privileges, so this flag must be set first. Neither the flag nor the filter can be undone, and
  // both survive exec, which carries them into the program.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

bool can_refuse_link_by_handle() {
  // The filter would stay on the test process for the rest of its life, so the trial is made in a
  // throwaway child whose exit status carries the answer.
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ::_exit(refuse_link_by_handle() ? 0 : 1);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uid_t nobody_uid() {
  // The result points to storage that later lookups may overwrite, so only the number is taken
  // from it. Without such an entry, 65534 stands in.
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

gid_t nobody_gid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

bool can_run_as_nobody() { return ::geteuid() == 0; }

char joining_separator() { return '/'; }
const char* const NEEDS_ROOT =
    "runs a part as the user nobody, which only a suite run as root can switch to";

namespace {

// A copy of the program under /tmp that every user can reach and run, whatever the permissions on
// the directories leading to FITSPARTS_BINARY. The object owns the directory and removes it when
// destroyed.
class ProgramCopy {
 public:
  ProgramCopy() {
    // mkdtemp writes the chosen name over the X characters in place, so the pattern has to be a
    // modifiable string.
    std::string pattern = "/tmp/fitsparts-program-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    namespace fs = std::filesystem;
    const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp makes the directory for its owner alone (0700); without 0755 here another user could
    // not get to the copy inside.
    fs::permissions(directory_, open_to_all);
    path_ = (directory_ / "fitsparts").string();
    fs::copy_file(FITSPARTS_BINARY, path_);
    fs::permissions(path_, open_to_all);
  }
  ~ProgramCopy() {
    // With an error code remove_all reports failures there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path directory_;
  std::string path_;
};

}  // namespace

const std::string& program_for_nobody() {
  // Made on the first call and shared by later ones, then removed when the test process exits
  // normally. Forked children must leave by _exit or exec: a plain exit would run this destructor
  // and delete the copy while the parent still needs it.
  static const ProgramCopy copy;
  return copy.path();
}

namespace {

// The program's own high-water mark, read while it lives, once it is the
// program: the rusage of a forked child would also count the test process
// it was forked from, many MiB more than the program.
class PeakWatch {
 public:
  PeakWatch(pid_t pid, const std::string& program)
      : image_(std::filesystem::canonical(program, ignored_)),
        proc_("/proc/" + std::to_string(pid)) {}
  // Reads the mark again; returns the largest read, in KiB.
  long note() {
    // The callers look at errno from poll after calling this, so the file reads below must not
    // disturb it.
    const int error = errno;
    // Between fork and exec this link still names the test binary, and those readings are passed
    // over. The link holds a resolved path, hence the canonical form in image_.
    if (std::filesystem::read_symlink(proc_ + "/exe", ignored_) == image_) {
      std::ifstream status(proc_ + "/status");
      for (std::string line; std::getline(status, line);) {
        // The label is 6 characters long; stol skips the blanks after it and stops at the unit, so
        // "VmHWM:   5120 kB" gives 5120.
        if (line.starts_with("VmHWM:")) peak_ = std::max(peak_, std::stol(line.substr(6)));
      }
    }
    errno = error;
    return peak_;
  }

 private:
  // Must stay declared before image_: members are initialised in declaration order, and image_'s
  // initialiser already uses this one.
  std::error_code ignored_;
  std::filesystem::path image_;
  std::string proc_;
  long peak_ = 0;
};

}  // namespace

// Plays a session with the program: one child runs it, a second feeds its input, and this process
// collects standard output and error, merged in the order written, until end of file, the deadline
// or the output limit.
RunResult run_program(const RunOptions& options) {
  if (options.as_nobody && !can_run_as_nobody()) {
    throw std::logic_error("a case that runs as nobody must begin with SKIP_UNLESS_ROOT()");
  }
  // Made before the fork, so that the child only runs it.
  const std::string program = options.as_nobody ? program_for_nobody() : FITSPARTS_BINARY;
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    // Opened before the chdir and before root is dropped, so a relative path counts from the
    // test's own directory and nobody's permissions do not matter. The feeder's writes then fail
    // for lack of a reader, and it ends.
    if (!options.input_path.empty()) {
      int in = ::open(options.input_path.c_str(), O_RDONLY);
      // Statuses 124 to 127 mark a failed set-up step and reach the test as exit_status: 124 the
      // input file, 125 the change of user, 126 the directory, 127 the exec.
      if (in < 0 || ::dup2(in, 0) < 0) ::_exit(124);
      ::close(in);
    }
    ::dup2(from_child[1], 1);
    ::dup2(from_child[1], 2);
    ::close(to_child[0]);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::close(from_child[1]);
    if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
    // An ignored signal stays ignored across exec, so a write past the limit fails with EFBIG in
    // the program rather than killing it.
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                   static_cast<rlim_t>(*options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.as_nobody) {
      // Groups go first and the uid last, since after setuid the process no longer has the right
      // to change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid()) != 0 ||
          ::setuid(nobody_uid()) != 0) {
        ::_exit(125);
      }
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Feed the input from a child of our own so that a program that stops
  // reading can't block the test on a full pipe.
  pid_t feeder = ::fork();
  // Once the parent closes its copy, the feeder holds the last writing end, so the program sees
  // end of input when the feeder exits.
  if (feeder == 0) {
    ::close(from_child[0]);
    ::signal(SIGPIPE, SIG_IGN);
    if (options.feed) {
      options.feed(to_child[1]);
      ::_exit(0);
    }
    const char* data = options.input.data();
    size_t left = options.input.size();
    while (left > 0) {
      ssize_t n = ::write(to_child[1], data, left);
      // With SIGPIPE ignored, a program that has closed its input or exited shows up here as a
      // failed write, which simply ends the feeding.
      if (n <= 0) break;
      data += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(to_child[1]);
  RunResult result;
  PeakWatch peak(pid, program);
  auto note_peak = [&] { result.peak_rss_kib = peak.note(); };
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{from_child[0], POLLIN, 0};
    // A wake-up every 10 ms at least, for the high-water mark.
    const int polled =
        left.count() > 0
            ? ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 10)))
            : 0;
    note_peak();
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0 && left.count() > 0) continue;
    // What is left here is a passed deadline, a poll error or too much output, and all three set
    // timed_out. The size is tested before each read, so the output can pass output_limit by up to
    // one buffer, 65536 bytes.
    if (polled <= 0 || result.output.size() > options.output_limit) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      ::kill(feeder, SIGKILL);
      break;
    }
    ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means every writing end is closed, which normally comes with the program's exit.
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::waitpid(feeder, nullptr, 0);
  // Only one of the two is filled in: a program killed above reports signal 9 and leaves
  // exit_status at its default.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

CommandResult run_command(const CommandOptions& options) {
  if (options.as_nobody && !can_run_as_nobody()) {
    throw std::logic_error("a case that runs as nobody must begin with SKIP_UNLESS_ROOT()");
  }
  const std::string program = options.as_nobody ? program_for_nobody() : FITSPARTS_BINARY;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe");
  }
  // The whole input goes in before the fork, when nothing reads yet, so it must fit in the pipe's
  // buffer. No feeder process is needed then.
  if (!options.input.empty() && ::write(in_pipe[1], options.input.data(), options.input.size()) !=
                                    static_cast<ssize_t>(options.input.size())) {
    throw std::runtime_error("input too large for the pipe");
  }
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  // These pointers lead into argv_strings, which must not change or go away before the exec.
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (options.stdin_kind != StandardInput::closed) {
      ::dup2(in_pipe[0], 0);
    } else {
      ::close(0);
    }
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      // A pipe end may itself be numbered 0 to 2 if the test process began with a standard stream
      // closed; closing it here would undo the set-up above.
      if (fd > 2) ::close(fd);
    }
    if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                   static_cast<rlim_t>(*options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.open_files_limit) {
      rlimit limit{static_cast<rlim_t>(*options.open_files_limit),
                   static_cast<rlim_t>(*options.open_files_limit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(124);
    }
    if (options.as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid()) != 0 ||
                              ::setuid(nobody_uid()) != 0)) {
      ::_exit(125);
    }
    // Comes after the change of user, which works because the filter needs no root. If it can't be
    // set the child stops, so a case never runs unrestricted by mistake.
    if (options.no_link_by_handle && !refuse_link_by_handle()) ::_exit(124);
    for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The program finds end of file after the input. For the other kinds the writing end stays open
  // here, so a program reading past the input from the pipe waits until the deadline.
  if (options.stdin_kind == StandardInput::ended_pipe) {
    ::close(in_pipe[1]);
    in_pipe[1] = -1;
  }
  CommandResult result;
  PeakWatch peak(pid, program);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
  // Both streams are watched together: reading one to its end first could leave the program stuck
  // on a full pipe for the other.
  pollfd ready[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A wake-up every 10 ms at least, for the high-water mark.
    int polled = left.count() > 0
                     ? ::poll(ready, 2, static_cast<int>(std::min<long long>(left.count(), 10)))
                     : 0;
    result.peak_rss_kib = peak.note();
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0 && left.count() > 0) continue;
    if (polled <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN, because a closed pipe may report only a hang-up, and
      // the read below must then see the end of file.
      if (ready[i].fd < 0 || ready[i].revents == 0) continue;
      ssize_t n = ::read(ready[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(ready[i].fd);
        // poll skips negative descriptors, so a finished stream stays in the array without waking
        // the loop.
        ready[i].fd = -1;
        --open_count;
        continue;
      }
      into[i]->append(buffer, static_cast<size_t>(n));
    }
  }
  for (const pollfd& p : ready) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // The writing end was held open all along; what the program did not read
  // is still in the pipe.
  if (in_pipe[1] >= 0) ::close(in_pipe[1]);
  ssize_t n;
  // This loop ends only when no writing end is left, hence the close just before it. Bytes the
  // program took into its own buffer but never used do not appear here.
  while ((n = ::read(in_pipe[0], buffer, sizeof buffer)) > 0) {
    result.unread_input.append(buffer, static_cast<size_t>(n));
  }
  ::close(in_pipe[0]);
  return result;
}

namespace {

// The processes this one started, and theirs, from the kernel's lists of
// each thread's children.
std::vector<pid_t> descendants() {
  std::vector<pid_t> found;
  // Works as a stack: each child found is also queued as a parent, so grandchildren are reached.
  // The calling process is a starting point only and is not in the result.
  std::vector<pid_t> parents = {::getpid()};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    // A process may end during the walk; its directory then fails to open and yields no entries
    // instead of an exception.
    std::error_code ignored;
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
      std::ifstream children(task.path() / "children");
      pid_t child;
      while (children >> child) {
        found.push_back(child);
        parents.push_back(child);
      }
    }
  }
  return found;
}

}  // namespace

long long largest_output_under_way(const std::string& directory) {
  // Stays -1 when no output is found, which tells that apart from an output that exists but is
  // still empty, 0.
  long long largest = -1;
  std::error_code ignored;
  for (const std::string& path : hidden_files_in(directory)) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) largest = std::max<long long>(largest, st.st_size);
  }
  // A file without a name shows in /proc as its directory, "/#" and its
  // inode, " (deleted)".
  const std::string prefix = std::filesystem::canonical(directory, ignored).string() + "/#";
  for (const pid_t pid : descendants()) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
      char target[4096];
      const ssize_t n = ::readlink(fd.path().c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      // readlink adds no terminating zero, so the length has to come from its result.
      const std::string_view link(target, static_cast<size_t>(n));
      // For directory /tmp/d a match looks like "/tmp/d/#1234 (deleted)".
      if (!link.starts_with(prefix) || !link.ends_with(" (deleted)")) continue;
      struct stat st;
      // stat through the /proc entry reaches the open file itself, even though no path leads to it
      // any more.
      if (::stat(fd.path().c_str(), &st) == 0) largest = std::max<long long>(largest, st.st_size);
    }
  }
  return largest;
}

// Takes the names first, then the inodes held open by descendants, then looks at each name again.
// A file is abandoned when no descendant holds it and its name still leads to the same inode.
std::vector<std::string> abandoned_hidden_files_in(const std::string& directory) {
  std::vector<std::pair<std::string, ino_t>> hidden;
  for (const std::string& path : hidden_files_in(directory)) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) hidden.push_back({path, st.st_ino});
  }
  std::set<ino_t> held;
  std::error_code ignored;
  for (const pid_t pid : descendants()) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
      struct stat st;
      if (::stat(fd.path().c_str(), &st) == 0) held.insert(st.st_ino);
    }
  }
  // A file a run committed (or removed) after the listing is gone from
  // its hidden name by now, or is another file there.
  std::vector<std::string> abandoned;
  for (const auto& [path, inode] : hidden) {
    struct stat st;
    if (held.count(inode) == 0 && ::lstat(path.c_str(), &st) == 0 && st.st_ino == inode) {
      abandoned.push_back(path);
    }
  }
  return abandoned;
}

// Set in the test process's own environment, which programs started during this object's lifetime
// inherit. The destructor removes the variable rather than restoring an earlier value.
HiddenFilesOnly::HiddenFilesOnly() { ::setenv(HIDDEN_FILES_ONLY_SWITCH, "1", 1); }
HiddenFilesOnly::~HiddenFilesOnly() { ::unsetenv(HIDDEN_FILES_ONLY_SWITCH); }

bool makes_unnamed_files(const std::string& directory) {
  // Asks the file system by trying: O_TMPFILE opens a file with no name in the directory, and
  // fails where that is not supported. Nothing needs deleting, as the file vanishes when closed.
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

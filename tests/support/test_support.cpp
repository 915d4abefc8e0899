#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

const char* const MENU_TEXT =
    "This is an utility program to manipulate fits images. Select one\n"
    "of the following:\n\n"
    "Enter  1 to create a *.HDR file with no line feeds\n"
    "Enter  2 to create a *.TXT file with line feeds\n"
    "Enter  3 to create a *.IMG file\n"
    "Enter  4 to create a *.IBG file\n"
    "Enter  5 to create a *.DAT file\n"
    "Enter  6 to create a *.FIT file\n"
    "Enter  7 to create   *.HDR, *.HDX, and *.TAB files\n"
    "Enter  8 to create a *.FIT file using the *.HDR, *.HDX, and *.TAB\n"
    "Enter  9 to create   *.HDR, *.HDX, and *.IMQ files\n"
    "Enter 10 to create a *.FIT file using the *.HDR, *.HDX, and *.IMQ\n"
    "Enter 11 to create a *.HDR file from a *.TXT file\n"
    "Enter  0 to terminate the program\n\n"
    "enter your choice:  ";
const char* const FAREWELL = "\n\nNormal End of Job.\n";

TempDir::TempDir() {
  // As root, under /tmp whatever TMPDIR says, so that a case run as nobody
  // can reach its files.
  const std::filesystem::path base =
      can_run_as_nobody() ? std::filesystem::path("/tmp") : std::filesystem::temp_directory_path();
  std::string pattern = (base / "fitsparts-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Open to everyone, so that a case run as nobody can work in it.
  std::filesystem::permissions(path_, std::filesystem::perms::all);
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  // Make everything removable again, whatever a case did to the modes.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::all, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing " + path + ">";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string card(std::string_view text) {
  std::string c(text.substr(0, 80));
  c.resize(80, ' ');
  return c;
}

std::string header_of(std::initializer_list<std::string_view> cards) {
  std::string h;
  for (std::string_view c : cards) h += card(c);
  while (h.size() % 2880 != 0) h += card("");
  return h;
}

std::string pattern_bytes(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  unsigned state = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>((i % 7 == 0) ? "\r\n\x1a\0"[i / 7 % 4] : (state >> 16) & 0xFF);
  }
  return bytes;
}

uid_t nobody_uid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

gid_t nobody_gid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

bool can_run_as_nobody() { return ::geteuid() == 0; }
const char* const NEEDS_ROOT =
    "runs a part as the user nobody, which only a suite run as root can switch to";

namespace {

class ProgramCopy {
 public:
  ProgramCopy() {
    std::string pattern = "/tmp/fitsparts-program-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    namespace fs = std::filesystem;
    const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(directory_, open_to_all);
    path_ = (directory_ / "fitsparts").string();
    fs::copy_file(FITSPARTS_BINARY, path_);
    fs::permissions(path_, open_to_all);
  }
  ~ProgramCopy() {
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
  static const ProgramCopy copy;
  return copy.path();
}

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
    if (!options.input_path.empty()) {
      int in = ::open(options.input_path.c_str(), O_RDONLY);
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
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                   static_cast<rlim_t>(*options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.as_nobody) {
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
      if (n <= 0) break;
      data += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(to_child[1]);
  RunResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{from_child[0], POLLIN, 0};
    int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || result.output.size() > options.output_limit) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      ::kill(feeder, SIGKILL);
      break;
    }
    ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(from_child[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.peak_rss_kib = usage.ru_maxrss;
  ::waitpid(feeder, nullptr, 0);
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
  if (!options.input.empty() &&
      ::write(in_pipe[1], options.input.data(), options.input.size()) !=
          static_cast<ssize_t>(options.input.size())) {
    throw std::runtime_error("input too large for the pipe");
  }
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (options.stdin_kind == StandardInput::open_pipe) {
      ::dup2(in_pipe[0], 0);
    } else {
      ::close(0);
    }
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd > 2) ::close(fd);
    }
    if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
    if (options.as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid()) != 0 ||
                              ::setuid(nobody_uid()) != 0)) {
      ::_exit(125);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  CommandResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
  pollfd ready[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int polled = left.count() > 0 ? ::poll(ready, 2, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (ready[i].fd < 0 || ready[i].revents == 0) continue;
      ssize_t n = ::read(ready[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(ready[i].fd);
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
  ::close(in_pipe[1]);
  ssize_t n;
  while ((n = ::read(in_pipe[0], buffer, sizeof buffer)) > 0) {
    result.unread_input.append(buffer, static_cast<size_t>(n));
  }
  ::close(in_pipe[0]);
  return result;
}

#pragma once
// Runs a piece of a test in a forked child, so that it can be given a
// file-size limit or lose root's powers without touching the test process.
// The child's function returns text that comes back to the parent; checks
// belong in the parent.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "test_support.h"

// The uid and gid of "nobody", for running a case without root's powers.
uid_t nobody_uid();
gid_t nobody_gid();

struct ChildOptions {
  bool as_nobody = false;
  std::optional<long> file_size_limit;  // RLIMIT_FSIZE, SIGXFSZ ignored
};

struct ChildResult {
  std::string text;       // what the function returned
  bool finished = false;  // the child ran the function to its end
};

inline ChildResult in_child(const ChildOptions& options, const std::function<std::string()>& run) {
  if (options.as_nobody && !can_run_as_nobody()) {
    throw std::logic_error("a case that runs as nobody must begin with SKIP_UNLESS_ROOT()");
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                   static_cast<rlim_t>(*options.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(120);
    }
    if (options.as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid()) != 0 ||
                              ::setuid(nobody_uid()) != 0)) {
      ::_exit(121);
    }
    std::string text = run();
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(pipe_fds[1], data, left);
      if (n <= 0) ::_exit(122);
      data += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    result.text.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

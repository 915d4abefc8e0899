#include "fits_oracles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";

// Runs a program without a shell; returns its exit status. Its standard
// output goes to `out` when given, else nowhere when quiet.
int run(const std::vector<std::string>& argv, bool quiet = true, std::string* out = nullptr) {
  int pipe_ends[2] = {-1, -1};
  if (out && ::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (out) {
      ::dup2(pipe_ends[1], 1);
      ::close(pipe_ends[0]);
      ::close(pipe_ends[1]);
    } else if (quiet) {
      std::FILE* null = std::freopen("/dev/null", "w", stdout);
      (void)null;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (out) {
    ::close(pipe_ends[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
      out->append(buffer, static_cast<size_t>(n));
    ::close(pipe_ends[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string support_file(const char* name) {
  return std::string(FITSPARTS_TEST_DIR) + "/support/" + name;
}

}  // namespace

bool fits_oracles_available() {
  static const bool available = ::access("/usr/bin/fitsverify", X_OK) == 0 &&
                                run({PYTHON, "-c", "import astropy.io.fits, numpy"}) == 0;
  return available;
}

void make_fits_fixture(const std::string& kind, const std::string& path) {
  if (run({PYTHON, support_file("make_fixture.py"), kind, path}, false) != 0) {
    throw std::runtime_error("could not make fixture " + kind);
  }
}

bool astropy_opens(const std::string& path) {
  return run({PYTHON, support_file("astropy_opens.py"), path}, false) == 0;
}

bool fitsverify_passes(const std::string& path) {
  // -q: one line of verdict; the exit status is the number of errors.
  return run({"/usr/bin/fitsverify", "-q", "-e", path}, false) == 0;
}

bool astropy_same_data(const std::string& a, const std::string& b) {
  return run({PYTHON, support_file("astropy_same_data.py"), a, b}, false) == 0;
}

std::vector<HduOffsets> astropy_offsets(const std::string& path) {
  std::string text;
  if (run({PYTHON, support_file("astropy_offsets.py"), path}, false, &text) != 0) return {};
  std::vector<HduOffsets> all;
  std::istringstream lines(text);
  HduOffsets hdu;
  while (lines >> hdu.header >> hdu.data) all.push_back(hdu);
  return all;
}

#include "fits_oracles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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

// Each executable file NAME in the directories of PATH, in order, so that
// a virtual environment's tools come before the system's.
std::vector<std::string> on_path(const std::string& name) {
  std::vector<std::string> found;
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) found.push_back(candidate);
  }
  return found;
}

// The first python3 that imports astropy: a python3 on PATH may be one
// without it (a version manager's shim, another environment) while a later
// one, or the system's own, has it. Empty when none does.
const std::string& python() {
  static const std::string chosen = [] {
    std::vector<std::string> candidates = on_path("python3");
    candidates.push_back("/usr/bin/python3");
    for (const std::string& candidate : candidates) {
      if (::access(candidate.c_str(), X_OK) == 0 &&
          run({candidate, "-c", "import astropy.io.fits, numpy"}) == 0) {
        return candidate;
      }
    }
    return std::string();
  }();
  return chosen;
}

const std::string& fitsverify() {
  static const std::string chosen = [] {
    const std::vector<std::string> found = on_path("fitsverify");
    return found.empty() ? std::string() : found.front();
  }();
  return chosen;
}

const std::string& python_or_fail() {
  if (python().empty()) throw std::runtime_error("no python3 that imports astropy");
  return python();
}

}  // namespace

bool fits_oracles_available() { return missing_fits_oracles().empty(); }

std::string missing_fits_oracles() {
  std::string missing;
  if (fitsverify().empty()) missing = "fitsverify";
  if (python().empty()) missing += std::string(missing.empty() ? "" : ", ") + PYTHON_ORACLE;
  return missing;
}

void record_fits_oracle_skip() {
  // One line a skipped case, appended in one write: cases run side by side.
  const std::string line = missing_fits_oracles() + "\n";
  int tally = ::open(FITSPARTS_ORACLE_TALLY, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (tally < 0) return;
  if (::write(tally, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    // The tally only counts; the case is skipped either way.
  }
  ::close(tally);
}

void make_fits_fixture(const std::string& kind, const std::string& path) {
  if (run({python_or_fail(), support_file("make_fixture.py"), kind, path}, false) != 0) {
    throw std::runtime_error("could not make fixture " + kind);
  }
}

bool astropy_opens(const std::string& path) {
  return run({python_or_fail(), support_file("astropy_opens.py"), path}, false) == 0;
}

bool fitsverify_passes(const std::string& path) {
  // -q: one line of verdict; the exit status is the number of errors.
  return run({fitsverify(), "-q", "-e", path}, false) == 0;
}

bool astropy_same_data(const std::string& a, const std::string& b) {
  return run({python_or_fail(), support_file("astropy_same_data.py"), a, b}, false) == 0;
}

std::vector<HduOffsets> astropy_offsets(const std::string& path) {
  std::string text;
  if (run({python_or_fail(), support_file("astropy_offsets.py"), path}, false, &text) != 0)
    return {};
  std::vector<HduOffsets> all;
  std::istringstream lines(text);
  HduOffsets hdu;
  while (lines >> hdu.header >> hdu.data >> hdu.data_span) all.push_back(hdu);
  return all;
}

void make_sealed_fixture(const std::string& kind, const std::string& path) {
  if (run({python_or_fail(), support_file("astropy_checksums.py"), "make", kind, path}, false) !=
      0) {
    throw std::runtime_error("could not make sealed fixture " + kind);
  }
}

std::vector<SealVerdict> astropy_seal_verdicts(const std::string& path) {
  std::string text;
  if (run({python_or_fail(), support_file("astropy_checksums.py"), "verdict", path}, false,
          &text) != 0) {
    return {};
  }
  std::vector<SealVerdict> all;
  std::istringstream lines(text);
  SealVerdict verdict;
  while (lines >> verdict.checksum >> verdict.datasum) all.push_back(verdict);
  return all;
}

FitsverifyCount fitsverify_count(const std::string& path) {
  // Without -q the summary line reads "N warnings and M errors".
  std::string text;
  run({fitsverify(), path}, false, &text);
  FitsverifyCount count;
  const size_t at = text.find("**** Verification found ");
  if (at != std::string::npos) {
    std::sscanf(text.c_str() + at, "**** Verification found %d warning(s) and %d error(s)",
                &count.warnings, &count.errors);
  }
  return count;
}

#include "files/output_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

constexpr int MAX_LINKS = 40;  // as the kernel's own limit on a chain of links

std::string final_component(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string directory_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// resolve_links, keeping what the last lstat said of the name it ends at
// (`found` false when it failed, with errno set), so that no name is
// looked up twice.
std::string resolve_links_stat(const std::string& path, struct stat& st, bool& found) {
  std::string at = path;
  for (int i = 0; i < MAX_LINKS; ++i) {
    found = ::lstat(at.c_str(), &st) == 0;
    if (!found || !S_ISLNK(st.st_mode)) return at;
    char target[PATH_MAX];
    ssize_t n = ::readlink(at.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return at;
    std::string next(target, static_cast<size_t>(n));
    at = next.front() == '/' ? next : directory_of(at) + "/" + next;
  }
  found = ::lstat(at.c_str(), &st) == 0;
  return at;
}

}  // namespace

std::string resolve_links(const std::string& path) {
  struct stat st;
  bool found;
  return resolve_links_stat(path, st, found);
}

namespace {

// The file found at the name is none the output must not be: 0, or the
// answer that says which it is.
int forbidden(const struct stat& st, const TargetChecks& checks) {
  const FileIdentity identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (checks.made && checks.made(identity)) return SAME_FILE_AS_AN_OUTPUT_MADE;
  if (std::find(checks.inputs.begin(), checks.inputs.end(), identity) != checks.inputs.end()) {
    return SAME_FILE_AS_AN_INPUT;
  }
  return 0;
}

// What is written directly, as a stream, and not through a hidden file.
bool is_stream(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode); }

// A target that is not a regular file: a directory, a block device or a
// socket is refused; a stream is written directly.
int refusal_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return is_stream(st) ? 0 : EINVAL;
}

}  // namespace

int find_output_target(const std::string& path, ExistingOutput existing, OutputTarget& target,
                       const TargetChecks& checks) {
  target = {};
  struct stat st;
  bool found = false;
  target.path = resolve_links_stat(path, st, found);
  const int lookup_error = found ? 0 : errno;
  target.directory = directory_of(target.path);
  struct stat through;
  if (target.path != path && ::stat(path.c_str(), &through) == 0 &&
      !(found && st.st_dev == through.st_dev && st.st_ino == through.st_ino)) {
    // A link whose text names no file it reaches (the kernel's own links,
    // such as /proc/self/fd/N to a file without a name or to a pipe):
    // there is no directory to put a new file in, and what it reaches is
    // written directly.
    if (!S_ISREG(through.st_mode) && refusal_of(through) != 0) return refusal_of(through);
    if (int answer = forbidden(through, checks)) return answer;
    if (existing == ExistingOutput::keep) return EEXIST;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    target.path = path;
    target.directory = directory_of(path);
    target.exists = true;
    target.existing = through;
    target.direct = true;
    return 0;
  }
  if (found) {
    // A chain of links too long to follow stays a link: refused as
    // anything else that is not a regular file or a stream.
    if (!S_ISREG(st.st_mode) && refusal_of(st) != 0) return refusal_of(st);
    if (int answer = forbidden(st, checks)) return answer;
    if (existing == ExistingOutput::keep) return EEXIST;
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    target.exists = true;
    target.existing = st;
    target.direct = is_stream(st);
    if (target.direct) return 0;
  } else if (lookup_error != ENOENT) {
    return lookup_error;
  }
  // A regular file is never written in place: its directory must take
  // the file that becomes it. Where that file is made next, its making
  // tells the same (ENOENT, ENOTDIR, EACCES, EROFS) before anything is
  // written, and the directory is not asked twice.
  if (!checks.directory) return 0;
  struct stat dir;
  if (::stat(target.directory.c_str(), &dir) != 0) return errno;
  if (!S_ISDIR(dir.st_mode)) return ENOTDIR;
  if (::faccessat(AT_FDCWD, target.directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

std::string name_in_directory(const std::string& directory, const std::string& name) {
  return directory + "/" + name;
}

bool names_file_in_current_directory(const std::string& path, const char* name) {
  struct stat a, b;
  if (::stat(path.c_str(), &a) == 0 && ::stat(name, &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return true;
  }
  const std::string resolved = resolve_links(path);
  if (final_component(resolved) != name) return false;
  return ::stat(directory_of(resolved).c_str(), &a) == 0 && ::stat(".", &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

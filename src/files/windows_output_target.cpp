#include "files/output_target.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "files/host_files.h"
#include "files/windows_unicode.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the directory part of a name ends: after its last '\' or '/', or
// after a drive's ':' ("C:x.fit" lies in the current directory of C:).
size_t directory_end(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  if (at != std::string::npos) return at + 1;
  if (path.size() >= 2 && path[1] == ':') return 2;
  return 0;
}

std::string final_component(const std::string& path) { return path.substr(directory_end(path)); }

bool same_name(const std::string& a, const char* b) {
  // Names are one name in either case on this host.
  return ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, widen(a).c_str(), -1, widen(b).c_str(),
                          -1) == CSTR_EQUAL;
}

DWORD attributes_of(const std::string& path) { return ::GetFileAttributesW(widen(path).c_str()); }

int errno_of_last_error() {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    default:
      return EIO;
  }
}

// A device (NUL, CON, COM1) or a pipe: written directly, as a stream.
bool is_stream(const std::string& path) {
  HANDLE h =
      ::CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(h);
  ::CloseHandle(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

}  // namespace

// Symbolic links are rare on this host and are opened as the system
// follows them; the name is the output's name.
std::string resolve_links(const std::string& path) { return path; }

std::string directory_of(const std::string& path) {
  const size_t end = directory_end(path);
  if (end == 0) return ".";
  std::string directory = path.substr(0, end);
  // "C:\" and "\" are roots and keep their separator; "sub\" is "sub".
  if (directory.size() > 1 && is_separator(directory.back()) &&
      !(directory.size() == 3 && directory[1] == ':')) {
    directory.pop_back();
  }
  return directory;
}

std::string name_in_directory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  if (is_separator(directory.back()) || directory.back() == ':') return directory + name;
  return directory + "\\" + name;
}

int find_output_target(const std::string& path, ExistingOutput existing, OutputTarget& target,
                       const TargetChecks& checks) {
  target = {};
  target.path = resolve_links(path);
  target.directory = directory_of(target.path);
  FileIdentity identity;
  if ((!checks.inputs.empty() || checks.made) && host_identity(target.path, identity)) {
    if (checks.made && checks.made(identity)) return SAME_FILE_AS_AN_OUTPUT_MADE;
    if (std::find(checks.inputs.begin(), checks.inputs.end(), identity) != checks.inputs.end())
      return SAME_FILE_AS_AN_INPUT;
  }
  if (is_stream(target.path)) {
    if (existing == ExistingOutput::keep) return EEXIST;
    target.exists = target.direct = true;
    return 0;
  }
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (::GetFileAttributesExW(widen(target.path).c_str(), GetFileExInfoStandard, &found)) {
    const DWORD attributes = found.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    if (existing == ExistingOutput::keep) return EEXIST;
    if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
    // Of what the file's status holds, only its kind and whether it is
    // empty are used; the size field is narrower than a file may be.
    using Size = decltype(target.existing.st_size);
    const uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    target.existing.st_mode = S_IFREG;
    target.existing.st_size = static_cast<Size>(
        std::min<uint64_t>(size, static_cast<uint64_t>(std::numeric_limits<Size>::max())));
    target.exists = true;
  } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return errno_of_last_error();
  }
  const DWORD directory =
      attributes_of(target.directory.back() == ':' ? target.directory + "." : target.directory);
  if (directory == INVALID_FILE_ATTRIBUTES) return errno_of_last_error();
  if (!(directory & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
  // Whether the directory takes a new file is told by making one.
  return 0;
}

bool names_file_in_current_directory(const std::string& path, const char* name) {
  FileIdentity a, b;
  if (host_identity(path, a) && host_identity(name, b) && a == b) return true;
  if (!same_name(final_component(path), name)) return false;
  const std::string directory = directory_of(path);
  return host_identity(directory.back() == ':' ? directory + "." : directory, a) &&
         host_identity(".", b) && a == b;
}

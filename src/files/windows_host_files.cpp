#include "files/host_files.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/output_name.h"
#include "files/windows_errors.h"
#include "files/windows_unicode.h"

namespace {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

void set_errno_from_last_error() {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      errno = EINVAL;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    default:
      errno = EIO;
      break;
  }
}

namespace {

DWORD access_rights(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return GENERIC_READ;
    case FileAccess::write:
      return GENERIC_WRITE;
    case FileAccess::read_write:
      return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

// Others may read and write the file as on POSIX; FILE_SHARE_DELETE lets the
// interrupt clean-up remove an output while the copy still has it open.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool identity_of(HANDLE h, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

HANDLE open_raw(const std::string& path, DWORD rights, DWORD disposition) {
  return ::CreateFileW(widen(path).c_str(), rights, SHARE_ALL, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool set_size(HANDLE h, int64_t size) {
  LARGE_INTEGER at{}, zero{}, target{};
  target.QuadPart = size;
  if (!::SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return false;
  const bool done = ::SetFilePointerEx(h, target, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
  // As on POSIX, changing the size leaves the offset where it was.
  ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  return done;
}

}  // namespace

bool host_open(const std::string& path, FileAccess access, FileCreation creation,
               OpenedFile& opened) {
  opened = {};
  const DWORD rights = access_rights(access);
  HANDLE h = INVALID_HANDLE_VALUE;
  bool created = false;
  if (creation == FileCreation::must_exist) {
    h = open_raw(path, rights, OPEN_EXISTING);
  } else {
    h = open_raw(path, rights, CREATE_NEW);
    created = h != INVALID_HANDLE_VALUE;
    if (!created && creation == FileCreation::create_or_empty &&
        ::GetLastError() == ERROR_FILE_EXISTS) {
      h = open_raw(path, rights, OPEN_EXISTING);
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = EISDIR;
    }
    return false;
  }

  // Devices (NUL, CON, COM1) and pipes open like files here; only a file on
  // a disk is one.
  FileIdentity identity;
  if (::GetFileType(h) != FILE_TYPE_DISK || !identity_of(h, identity)) {
    ::CloseHandle(h);
    if (created) ::DeleteFileW(widen(path).c_str());
    errno = EINVAL;
    return false;
  }
  LARGE_INTEGER size{};
  if (creation == FileCreation::create_or_empty && !created &&
      (!::GetFileSizeEx(h, &size) || (size.QuadPart != 0 && !set_size(h, 0)))) {
    ::CloseHandle(h);
    return false;
  }
  opened.handle = reinterpret_cast<FileHandle>(h);
  opened.identity = identity;
  opened.created = created;
  return true;
}

FileHandle host_standard_input() {
  return reinterpret_cast<FileHandle>(::GetStdHandle(STD_INPUT_HANDLE));
}
FileHandle host_standard_output() {
  return reinterpret_cast<FileHandle>(::GetStdHandle(STD_OUTPUT_HANDLE));
}

// A pipe's buffer is set by whoever made it.
void host_widen_pipe(FileHandle) {}

// A console answers the console's own calls; a file, a pipe or NUL does not.
bool host_is_terminal(FileHandle file) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle_of(file), &mode) != 0;
}

bool host_file_identity(FileHandle file, FileIdentity& identity) {
  return ::GetFileType(handle_of(file)) == FILE_TYPE_DISK && identity_of(handle_of(file), identity);
}

int64_t host_read(FileHandle file, void* buffer, size_t n) {
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!::ReadFile(handle_of(file), buffer, ask, &got, nullptr)) {
    // A pipe whose writer has closed it has come to its end.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    set_errno_from_last_error();
    return -1;
  }
  return got;
}

int64_t host_read_at(FileHandle file, void* buffer, size_t n, int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!::ReadFile(handle_of(file), buffer, ask, &got, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    set_errno_from_last_error();
    return -1;
  }
  return got;
}

int64_t host_write(FileHandle file, const void* data, size_t n) {
  DWORD done = 0;
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!::WriteFile(handle_of(file), data, ask, &done, nullptr)) {
    set_errno_from_last_error();
    return -1;
  }
  if (done == 0) {
    errno = ENOSPC;
    return -1;
  }
  return done;
}

bool host_seek(FileHandle file, int64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return offset >= 0 && ::SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN);
}

int64_t host_tell(FileHandle file) {
  LARGE_INTEGER zero{}, at{};
  if (!::SetFilePointerEx(handle_of(file), zero, &at, FILE_CURRENT)) return -1;
  return at.QuadPart;
}

int64_t host_size(FileHandle file) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(handle_of(file), &size) ? size.QuadPart : -1;
}

bool host_truncate(FileHandle file, int64_t size) { return set_size(handle_of(file), size); }

// Space is not set aside ahead of the writes on this host: the writes find
// their own, and report a full disk themselves.
bool host_reserve(FileHandle, int64_t, int64_t) { return false; }

bool host_close(FileHandle file) { return ::CloseHandle(handle_of(file)) != 0; }

bool host_rename(const std::string& from, const std::string& to, bool replace) {
  if (::MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                    replace ? MOVEFILE_REPLACE_EXISTING : 0))
    return true;
  set_errno_from_last_error();
  return false;
}

bool host_remove(const std::string& path) {
  if (::DeleteFileW(widen(path).c_str())) return true;
  set_errno_from_last_error();
  return false;
}

bool host_create_held(const std::string& path, FileAccess access, OpenedFile& opened,
                      FileHandle& hold) {
  opened = {};
  hold = NO_FILE;
  // Not sharing its deletion: while any handle of it is open, no one else
  // can remove or rename the file, and this run does both through its own.
  HANDLE h = ::CreateFileW(widen(path).c_str(), access_rights(access) | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return false;
  }
  FileIdentity identity;
  HANDLE copy = nullptr;
  if (::GetFileType(h) != FILE_TYPE_DISK || !identity_of(h, identity) ||
      !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    FILE_DISPOSITION_INFO remove{TRUE};
    ::SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove);
    ::CloseHandle(h);
    errno = EIO;
    return false;
  }
  opened.handle = reinterpret_cast<FileHandle>(h);
  opened.identity = identity;
  opened.created = true;
  hold = reinterpret_cast<FileHandle>(copy);
  return true;
}

bool host_create_unnamed(const std::string&, FileAccess, OpenedFile& opened) {
  // Every file this host makes has a name: outputs go through hidden files.
  opened = {};
  errno = EOPNOTSUPP;
  return false;
}

bool host_hold(FileHandle) { return true; }

bool host_link_unnamed(FileHandle, const std::string&) {
  errno = EOPNOTSUPP;
  return false;
}

bool host_rename_held(FileHandle hold, const std::string&, const std::string& to, bool replace) {
  // Through the handle that holds it, by the full name (a bare name would
  // be taken from the current directory, not the file's).
  const std::wstring name = widen(to);
  const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  if (length == 0 || ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr) != length - 1) {
    errno = ENAMETOOLONG;
    return false;
  }
  full.resize(length - 1);
  std::vector<char> bytes(sizeof(FILE_RENAME_INFO) + (full.size() + 1) * sizeof(WCHAR));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(bytes.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  std::copy(full.begin(), full.end(), info->FileName);
  info->FileName[full.size()] = L'\0';
  info->FileNameLength = static_cast<DWORD>(full.size() * sizeof(WCHAR));
  if (::SetFileInformationByHandle(handle_of(hold), FileRenameInfo, info,
                                   static_cast<DWORD>(bytes.size()))) {
    return true;
  }
  set_errno_from_last_error();
  return false;
}

void host_remove_held(FileHandle hold, const std::string&) {
  // Gone when its last handle is closed.
  FILE_DISPOSITION_INFO remove{TRUE};
  ::SetFileInformationByHandle(handle_of(hold), FileDispositionInfo, &remove, sizeof remove);
}

bool host_remove_unless_held(const std::string& path) {
  // A live run's file is open without sharing its deletion, so this fails.
  return ::DeleteFileW(widen(path).c_str()) != 0;
}

std::vector<std::string> host_names_in(const std::string& directory, std::string_view prefix) {
  std::vector<std::string> names;
  std::string pattern = directory;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += std::string(prefix) + "*";
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(widen(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = narrow(found.cFileName);
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

bool host_sync(FileHandle file) {
  if (::GetFileType(handle_of(file)) != FILE_TYPE_DISK) return true;
  if (::FlushFileBuffers(handle_of(file))) return true;
  set_errno_from_last_error();
  return false;
}

// The file system keeps its names itself.
bool host_sync_directory(const std::string&) { return true; }

bool host_open_stream(const std::string& path, OpenedFile& opened) {
  opened = {};
  HANDLE h = open_raw(path, GENERIC_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return false;
  }
  opened.handle = reinterpret_cast<FileHandle>(h);
  return true;
}

// A new file here gets the directory's defaults; a read-only file is never
// replaced, so there is no attribute worth carrying over.
void host_adopt_attributes(FileHandle, const std::string&) {}

bool host_identity(const std::string& path, FileIdentity& identity) {
  // No access asked for, and directories allowed: only the identity is read.
  HANDLE h = ::CreateFileW(widen(path).c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of(h, identity);
  ::CloseHandle(h);
  return known;
}

int host_directory_error(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    set_errno_from_last_error();
    return errno;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}

// The copy goes through the streams' reads and writes.
int64_t host_kernel_copy(FileHandle, FileHandle, int64_t, int& error) {
  error = ENOSYS;
  return 0;
}

void host_remove_output(const std::string& path, const FileIdentity& identity, const std::string&) {
  FileIdentity now;
  if (host_identity(path, now) && now == identity) ::DeleteFileW(widen(path).c_str());
}

void host_remove_unfinished(const char* path, FileHandle file, const FileIdentity& identity) {
  // Runs on the thread the console's Ctrl-C handler is called on, while the
  // copy may still be writing: the file was opened with FILE_SHARE_DELETE,
  // so the name goes now and the file with the program's last handle.
  // A held output is removed through its own handle (no one can by name),
  // and goes with the program's last handle.
  FileIdentity now;
  FILE_DISPOSITION_INFO remove{TRUE};
  if (host_identity(path, now) && now == identity && !::DeleteFileW(widen(path).c_str()) &&
      file != NO_FILE &&
      !::SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &remove, sizeof remove)) {
    set_size(handle_of(file), 0);
  }
}

void host_remove_unfinished_name(const char* path) { ::DeleteFileW(widen(path).c_str()); }

// Drive letters, ':' and '\' are this host's own: a name goes to the system
// as typed.
std::string host_path(std::string_view name) { return std::string(name); }

std::string host_join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') {
    const size_t last = path.find_last_of("\\/");
    path.push_back(last != std::string::npos ? path[last] : '\\');
  }
  return path.append(name);
}

// The system splits a path here.
bool host_separates(char c) { return c == '/' || c == '\\' || c == ':'; }

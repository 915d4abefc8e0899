#include "files/host_files.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "files/output_name.h"
#include "files/windows_errors.h"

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
  return ::CreateFileA(path.c_str(), rights, SHARE_ALL, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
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
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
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
    if (created) ::DeleteFileA(path.c_str());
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

int64_t host_read(FileHandle file, void* buffer, size_t n) {
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!::ReadFile(handle_of(file), buffer, ask, &got, nullptr)) {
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
  if (::MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
  set_errno_from_last_error();
  return false;
}

bool host_remove(const std::string& path) {
  if (::DeleteFileA(path.c_str())) return true;
  set_errno_from_last_error();
  return false;
}

// A new file here gets the directory's defaults; a read-only file is never
// replaced, so there is no attribute worth carrying over.
void host_adopt_attributes(FileHandle, const std::string&) {}

bool host_identity(const std::string& path, FileIdentity& identity) {
  // No access asked for, and directories allowed: only the identity is read.
  HANDLE h = ::CreateFileA(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of(h, identity);
  ::CloseHandle(h);
  return known;
}

// The copy goes through the streams' reads and writes.
int64_t host_kernel_copy(FileHandle, FileHandle, int64_t, int& error) {
  error = ENOSYS;
  return 0;
}

void host_remove_output(const std::string& path, const FileIdentity& identity, const std::string&) {
  FileIdentity now;
  if (host_identity(path, now) && now == identity) ::DeleteFileA(path.c_str());
}

void host_remove_unfinished(const char* path, FileHandle file, const FileIdentity& identity) {
  // Runs on the thread the console's Ctrl-C handler is called on, while the
  // copy may still be writing: the file was opened with FILE_SHARE_DELETE,
  // so the name goes now and the file with the program's last handle.
  FileIdentity now;
  if (host_identity(path, now) && now == identity && !::DeleteFileA(path) && file != NO_FILE) {
    set_size(handle_of(file), 0);
  }
}

// Drive letters, ':' and '\' are this host's own: a name goes to the system
// as typed.
std::string host_path(std::string_view name) { return std::string(name); }

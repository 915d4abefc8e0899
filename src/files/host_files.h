#pragma once
// The host's own file calls, the few that Stream and its helpers stand on.
// One implementation per platform (posix_host_files.cpp,
// windows_host_files.cpp); the buffering, the text translation and the
// rules about what is removed when are above them and shared.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using FileHandle = intptr_t;
inline constexpr FileHandle NO_FILE = -1;

// What makes two names the same file: device and inode on POSIX, volume
// serial number and file index on Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileAccess { read, write, read_write };

enum class FileCreation {
  must_exist,       // opened as it is
  create_or_empty,  // made when missing, emptied when it holds anything
  must_be_new,      // made; fails when anything already stands at the name
};

struct OpenedFile {
  FileHandle handle = NO_FILE;
  FileIdentity identity;
  bool created = false;  // no file stood at the name (or behind its link) before
  // A file this open made at the far end of a dangling link: that file is
  // the one to remove on failure, not the link.
  std::string made_through_link;
};

// Opens a regular file only: a directory, a FIFO or a device is refused
// without waiting in the open, and a file made for the attempt is removed
// again. Binary: no byte is translated by the host.
bool host_open(const std::string& path, FileAccess access, FileCreation creation,
               OpenedFile& opened);

// The process's standard input and output, as they were given to it; no
// byte is translated on either.
FileHandle host_standard_input();
FileHandle host_standard_output();
// Where the file is a pipe, asks for a large pipe buffer, so that a writer
// and its reader take turns less often; nothing happens where it can't.
void host_widen_pipe(FileHandle file);
// Whether the file is a terminal (a console on Windows).
bool host_is_terminal(FileHandle file);
// The identity of an open file; false when the host can't tell it (a pipe
// on Windows).
bool host_file_identity(FileHandle file, FileIdentity& identity);

// Bytes read, 0 at the end of the file, -1 on an error; an interrupted call
// is retried.
int64_t host_read(FileHandle file, void* buffer, size_t n);
// Reads at `offset` of the file, leaving the offset that reads and writes
// use (POSIX; Windows moves it); safe from several threads at once. Bytes
// read, 0 at the end of the file, -1 on an error.
int64_t host_read_at(FileHandle file, void* buffer, size_t n, int64_t offset);
// Bytes written (at least one), or -1 on an error.
int64_t host_write(FileHandle file, const void* data, size_t n);
bool host_seek(FileHandle file, int64_t offset);
int64_t host_tell(FileHandle file);
int64_t host_size(FileHandle file);  // -1 when it can't be told
bool host_truncate(FileHandle file, int64_t size);
// Sets aside disk space for [from, from + length) without changing the
// file's size; false where the host can't or won't.
bool host_reserve(FileHandle file, int64_t from, int64_t length);
bool host_close(FileHandle file);

// Makes a new file at `path` (nothing may stand there) that this run alone
// renames or removes: it is held for as long as `hold` stays open, also
// after `opened.handle` is closed, and another run's sweep of leftovers
// (host_remove_unless_held) leaves it alone meanwhile. On POSIX the hold is
// an flock on the file; on Windows, a handle of a file opened without
// sharing its deletion. False with errno set (EEXIST: try another name).
bool host_create_held(const std::string& path, FileAccess access, OpenedFile& opened,
                      FileHandle& hold);
// Makes a new file without a name in `directory`, opened for `access`,
// which host_link_unnamed names once it is complete: until then a run that
// ends, killed or not, leaves nothing of it. False with errno set;
// EOPNOTSUPP where the host or the file system makes no such file (on
// POSIX, a file system without O_TMPFILE; always on Windows).
bool host_create_unnamed(const std::string& directory, FileAccess access, OpenedFile& opened);
// Gives the unnamed file its name `to`, where nothing stands. False with
// errno set (EEXIST: a file has appeared there meanwhile).
bool host_link_unnamed(FileHandle file, const std::string& to);

// Holds an open file for this run as host_create_held does, so that another
// run's sweep leaves it while it has a hidden name. False with errno set.
bool host_hold(FileHandle file);

// The held file at `from` takes the name `to`, in the same directory: over
// a file that stands there, or only where none does. False with errno set.
bool host_rename_held(FileHandle hold, const std::string& from, const std::string& to,
                      bool replace);
// Removes the held file at `path`.
void host_remove_held(FileHandle hold, const std::string& path);
// Removes the regular file at `path` when no run holds it (its run has
// ended), without waiting; true when it was removed.
bool host_remove_unless_held(const std::string& path);
// The names in `directory` that begin with `prefix`.
std::vector<std::string> host_names_in(const std::string& directory, std::string_view prefix);

// Puts the file's bytes on the device (not its times); true for a file
// that has no device to go to (a pipe, a terminal).
bool host_sync(FileHandle file);
// Puts the directory's names on the device, so that a rename in it
// outlasts a crash; true where the host keeps them without being asked.
bool host_sync_directory(const std::string& directory);

// Opens what is not a regular file for writing as a stream (a character
// device, a FIFO: waiting, as any writer of a FIFO does, for its reader).
// False with errno set.
bool host_open_stream(const std::string& path, OpenedFile& opened);

// Gives a finished output its name: over a file that stands there, or only
// where none does. The rename stays within one directory, so no byte is
// copied. False with errno set.
bool host_rename(const std::string& from, const std::string& to, bool replace);
bool host_remove(const std::string& path);
// A file made to take the place of `existing` gets what the host keeps of
// it beyond the bytes: on POSIX its mode bits, and its owner and group
// where this process may set them; nothing on Windows.
void host_adopt_attributes(FileHandle file, const std::string& existing);

// The identity of the file a name leads to (through links); false when
// nothing is there.
bool host_identity(const std::string& path, FileIdentity& identity);

// 0 when a name leads to a directory (through links); else why not:
// ENOTDIR for anything else that stands there, or the errno of the look.
int host_directory_error(const std::string& path);

// The kernel copies up to `limit` bytes from the file offset of `from` to
// that of `to` by itself; returns the bytes copied, and sets `error` to 0
// when it reached the limit or the end of `from`, else to the errno that
// stopped it (ENOSYS where the host has no such copy).
int64_t host_kernel_copy(FileHandle from, FileHandle to, int64_t limit, int& error);

// Removes an output this program made or emptied, when the file at `path`
// is still that one; one reached through a link keeps the link and loses
// the file made through it (or is emptied, when it stood before).
void host_remove_output(const std::string& path, const FileIdentity& identity,
                        const std::string& made_through_link);

// The same for the clean-up at an interrupt: it runs where little is
// allowed (a POSIX signal handler), so it takes a NUL-terminated name and
// the file's handle. A file no longer at that name (put in place, or
// replaced by someone else) is left alone; one that can't be removed (its
// directory takes no change) is emptied.
void host_remove_unfinished(const char* path, FileHandle file, const FileIdentity& identity);
// Removes the file at `path`, in the same circumstances: a name no one but
// this run gives.
void host_remove_unfinished_name(const char* path);

#pragma once
#include <sys/stat.h>

#include <functional>
#include <span>
#include <string>

#include "files/host_files.h"

// Where an output's bytes will stand, found and checked before anything is
// written: an output is made as a hidden file beside its target and renamed
// onto it only when complete, so the target name holds the whole new output,
// what it held before, or nothing.

// Whether an output may take the place of a file that already stands at its
// name.
enum class ExistingOutput { replace, keep };

struct OutputTarget {
  std::string path;       // the output's name, or the file its chain of links names
  std::string directory;  // the directory that holds `path`
  bool exists = false;
  struct stat existing {};  // of the file at `path`, when it exists
  // Not a regular file with a directory to put a hidden file in (a
  // character device, a FIFO, a kernel link to a file that has no name):
  // written directly, as a stream.
  bool direct = false;
};

// Makes a new empty file with a hidden name of its own in `directory`
// (".fitsparts-" and a random part), opened for `access` and held by this
// run for as long as `hold` stays open; the umask gives its mode on POSIX.
// Sets `opened`, `hold` and `made`, or returns false with errno set.
bool create_hidden_file(const std::string& directory, FileAccess access, OpenedFile& opened,
                        FileHandle& hold, std::string& made);

// Names a complete unnamed file (host_create_unnamed) `target`, in
// `directory`: where nothing stands there, by a link; where a file has
// appeared there meanwhile and `replace` allows it, by a link to a hidden
// name, held as a hidden file is, and a rename over it. False with errno
// set (EEXIST: a file stands there and is not to be replaced).
bool name_unnamed_file(FileHandle file, const std::string& directory, const std::string& target,
                       bool replace);

// Makes the lock of a group of set-aside outputs in `directory`: an empty
// hidden file, held by this run for as long as `hold` stays open. The
// group's complete outputs then wait under the names group_member_name
// gives, each without a handle of its own, so that a group of any size
// needs one open file; another run's sweep removes them only once the lock
// is free. Sets `hold`, `identity` and `made`, or returns false with errno
// set.
bool create_group_lock(const std::string& directory, FileHandle& hold, FileIdentity& identity,
                       std::string& made);
// The name of the group's output number `index`: the lock's name, a '.'
// and the number.
std::string group_member_name(const std::string& lock, size_t index);

// Removes the hidden files in `directory` that no live run holds: what runs
// that were killed left there, a group's outputs with the group's lock.
// Never waits, and once per directory in a run.
void remove_abandoned_hidden_files(const std::string& directory);
// A new hidden name in `directory`, as create_hidden_file makes them, for an
// output that another program writes (on Windows, the interpreter's copy).
std::string hidden_file_name(const std::string& directory);

// ---- The host's side ------------------------------------------------------
// One implementation per platform: posix_output_target.cpp,
// windows_output_target.cpp.

// Follows the chain of symbolic links that starts at `path` to the name
// that is not a link (which may not exist yet). A relative link is taken
// from its own directory.
std::string resolve_links(const std::string& path);

// The directory part of a path: "." for a bare name.
std::string directory_of(const std::string& path);

// Whether a file is one of a set, told by its identity.
using FileTest = std::function<bool(const FileIdentity&)>;

// What find_output_target checks beyond the name itself.
struct TargetChecks {
  // That the directory exists and takes a new file: left to the making of
  // the output's file where that comes next and tells the same.
  bool directory = true;
  // Files the output must not be: the operation's inputs,
  std::span<const FileIdentity> inputs;
  // and the outputs this run made before it (none where not given).
  FileTest made;
};

// find_output_target's answers when the file at the name is one of the
// inputs, or one of the outputs made before (no errno is negative).
inline constexpr int SAME_FILE_AS_AN_INPUT = -1;
inline constexpr int SAME_FILE_AS_AN_OUTPUT_MADE = -2;

// Resolves `path` and checks, without writing anything, that an output can
// be made there: the directory exists and takes a new file; an existing
// target is a regular file that this process may write, or one written
// directly (with `keep`, there is none), and none of the inputs nor of the
// outputs made. Returns 0, SAME_FILE_AS_AN_OUTPUT_MADE (which comes first),
// SAME_FILE_AS_AN_INPUT, or the errno that tells why not.
int find_output_target(const std::string& path, ExistingOutput existing, OutputTarget& target,
                       const TargetChecks& checks = {});

// A name in a directory as directory_of gives it, joined as this host
// joins them.
std::string name_in_directory(const std::string& directory, const std::string& name);

// Whether `path` names the file at `name` in the current directory: by its
// name through any links, or as the very same file (a hard link).
bool names_file_in_current_directory(const std::string& path, const char* name);

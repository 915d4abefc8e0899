#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "files/host_files.h"
#include "files/name_block.h"
#include "files/output_target.h"

// One output made whole or not at all. A new output's bytes go to a file
// without a name in the directory of its target (the file a link at its
// name leads to), which commit() links under the target's name once
// everything is written: a run that ends before, however it ends, leaves
// nothing. Where the file system makes no such file, and for an output that
// replaces a file, the bytes go to a new hidden file there instead, which
// commit() renames onto the target: until then the name keeps what it
// held, and an output that is never committed (discarded, or destroyed)
// leaves it so. A regular file is never
// written in place: where its directory can't take the hidden file, the
// output is refused before anything is made. A replaced file's mode bits,
// owner and group go to its successor; its other hard links keep the old
// bytes. With `keep`, an existing target is refused, at the open and again
// at the rename. While it is written, the hidden file is held by this run,
// so that another run that sweeps the directory's leftovers leaves it.
//
// What is not a regular file (a character device such as /dev/null, a
// FIFO, a kernel link to a file without a name) has nowhere to put a hidden
// file and is written directly, as a stream.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  // Opens an output for `access`; false with errno set (or
  // SAME_FILE_AS_AN_INPUT when the file at the name is one of `inputs`,
  // SAME_FILE_AS_AN_OUTPUT_MADE when it is one of `made`), nothing made.
  bool open(const std::string& path, FileAccess access, ExistingOutput existing,
            std::span<const FileIdentity> inputs = {}, const FileTest& made = {});
  bool is_open() const { return handle_ != NO_FILE || finished_; }
  // What the output's bytes are written through, until finish().
  FileHandle handle() const { return handle_; }
  const FileIdentity& identity() const { return identity_; }
  // Where the output goes.
  const std::string& target() const { return target_path_; }
  // Whether it takes the place of a file that stands at the target, by a
  // rename over it.
  bool renames_over_a_file() const { return renames_over_; }

  // Called before the first byte is written to the handle, by whoever
  // writes it: a file written directly is emptied only then, so that an
  // output given up before it leaves the file as it was.
  bool begin_writing();

  // The bytes are all written: puts them on the device when outputs are
  // synced, and closes the writer's handle. False (with errno set) when
  // either fails; the output is then still to discard.
  bool finish();
  // Puts a finished output under its target's name: one rename within one
  // directory (then, when outputs are synced, the directory's names go to
  // the device). False with errno set, and then nothing of it is left.
  bool put_in_place();
  // finish() and put_in_place().
  bool commit();
  // Whether a finished output's bytes stand in a file of its own that can
  // take another name: a hidden file or a file without a name.
  bool can_be_set_aside() const { return finished_ && (unnamed_ || !hidden_path_.empty()); }
  // Gives a finished output's file the new name `name` in its directory and
  // lets go of it, so that it holds no handle: whoever set it aside renames
  // it onto the target, or removes it. False with errno set, and then the
  // output stays as it was.
  bool set_aside_as(const std::string& name);
  const std::string& directory() const { return directory_; }
  bool replaces() const { return existing_ == ExistingOutput::replace; }
  // Closes and leaves nothing half-written behind: the hidden file is
  // removed and the target keeps what it held (a regular file written
  // directly is emptied). errno is kept, so that the failure that led here
  // can still be named.
  void discard();

 private:
  void reset();

  FileHandle handle_ = NO_FILE;
  FileHandle hold_ = NO_FILE;  // keeps the hidden file this run's until it is in place
  FileIdentity identity_;
  std::string hidden_path_;  // the hidden file, while it is this output's
  std::string target_path_;  // where the output goes
  std::string directory_;    // the directory of both
  ExistingOutput existing_ = ExistingOutput::replace;
  bool direct_ = false;              // the target itself is written
  bool emptied_on_discard_ = false;  // direct: a regular file, which a discard empties
  bool empty_pending_ = false;       // direct: not yet emptied
  bool finished_ = false;            // finish() has closed the handle
  bool unnamed_ = false;             // a file without a name, named at commit
  bool renames_over_ = false;        // renamed over a file that stands at the target
  int unfinished_handle_ = -1;       // the record kept for the signal clean-up
};

// Several outputs of one operation, committed together: each is finished
// into the group, its bytes complete in its hidden file, and only when all
// are does commit() put them in place. A group that is not committed
// (discarded, or destroyed) leaves every target as it was. The renames
// themselves are one after the other: one that fails stops the commit, and
// the outputs put in place before it stay.
//
// A group of any size holds few open files: past the first few, each output
// is set aside under a name of the group's (OutputFile::set_aside_as) and
// closed, and one held lock file per directory keeps another run's sweep
// from them until the group is committed or discarded.
class OutputGroup {
 public:
  // The target of the output added `member`th (counted from 0), worked out
  // again when it is needed, for a group that makes its outputs' names
  // from their numbers.
  using TargetNamer = std::function<std::string(size_t member)>;

  OutputGroup() = default;
  // A group whose targets `namer` names keeps no name of its own for an
  // output set aside at the target the namer gives it: a group of any
  // size then costs a few bytes per directory and per held output, not
  // per output.
  explicit OutputGroup(TargetNamer namer) : namer_(std::move(namer)) {}
  OutputGroup(const OutputGroup&) = delete;
  OutputGroup& operator=(const OutputGroup&) = delete;
  ~OutputGroup() { discard(); }

  // A finished output (OutputFile::finish) joins the group.
  void add(OutputFile&& output);
  // Puts every output in place in the order they were added. False with
  // errno set at the first rename that fails; failed_at() then tells which
  // output that was (counted from 0 in the order added), and the outputs
  // after it are discarded.
  bool commit();
  size_t failed_at() const { return failed_at_; }
  void discard();

  // Outputs kept open, each with its own hold, before the rest are set
  // aside.
  static constexpr size_t HELD_AT_MOST = 16;

 private:
  // The lock of the outputs set aside in one directory.
  struct Lock {
    std::string directory;
    std::string path;
    FileHandle hold = NO_FILE;
    uint32_t members = 0;  // set aside under it, numbered from 0
    int unfinished = -1;   // the record kept for the signal clean-up
  };
  // Outputs added one after another and set aside under one lock, with
  // numbers that follow on: the thousands of a split are one run.
  struct SetAsideRun {
    uint32_t first_member;  // counted in the order added
    uint32_t count;
    uint32_t lock;         // in locks_
    uint32_t first_index;  // the first one's number under the lock
    bool replace;
  };

  bool set_aside(OutputFile& output);
  Lock* lock_for(const std::string& directory);
  // The target of a member set aside, asked for in the order added.
  std::string target_of(uint32_t member, size_t& next_named);
  void release_locks();
  void clear();

  TargetNamer namer_;
  std::vector<OutputFile> held_;
  std::vector<uint32_t> held_members_;  // of held_
  std::vector<SetAsideRun> runs_;
  // The targets of outputs set aside that the namer does not name (every
  // one, without a namer), with their members.
  NameBlock named_targets_;
  std::vector<uint32_t> named_members_;
  std::vector<Lock> locks_;
  uint32_t members_ = 0;
  size_t failed_at_ = 0;
};

// Whether every output of this run is put on the device (its bytes, then
// its directory's names) before it takes its name and before the run says
// it is made. Off unless asked for: it costs a wait on the device.
void sync_outputs(bool synced);
bool outputs_are_synced();

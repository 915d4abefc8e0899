#pragma once
#include <string>

#include "files/host_files.h"
#include "files/output_target.h"

// One output made whole or not at all. Its bytes go to a new hidden file in
// the directory of its target (the file a link at its name leads to), and
// commit() renames that file onto the target once everything is written:
// until then the name keeps what it held, and an output that is never
// committed (discarded, or destroyed) leaves it so. A replaced file's mode
// bits, owner and group go to its successor; its other hard links keep the
// old bytes. With `keep`, an existing target is refused, at the open and
// again at the rename.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  // Opens an output for `access`; false with errno set, nothing made.
  bool open(const std::string& path, FileAccess access, ExistingOutput existing);
  bool is_open() const { return handle_ != NO_FILE; }
  // What the output's bytes are written through, until finish().
  FileHandle handle() const { return handle_; }
  const FileIdentity& identity() const { return identity_; }

  // Called before the first byte is written to the handle, by whoever
  // writes it: a target written in place is emptied only then, so that an
  // output given up before it leaves the file as it was.
  bool begin_writing();

  // The bytes are all written: closes the handle. False (with errno set)
  // when the close reports a failure; the output is then still to discard.
  bool finish();
  // Puts a finished output under its target's name: one rename within one
  // directory. False with errno set, and then nothing of it is left.
  bool put_in_place();
  // finish() and put_in_place().
  bool commit();
  // Closes and leaves nothing half-written behind: the hidden file is
  // removed and the target keeps what it held (one written in place is
  // emptied). errno is kept, so that the failure that led here can still
  // be named.
  void discard();

 private:
  void untrack();
  void reset();

  FileHandle handle_ = NO_FILE;
  FileIdentity identity_;
  std::string hidden_path_;  // the hidden file, while it is this output's
  std::string target_path_;  // where the output goes
  ExistingOutput existing_ = ExistingOutput::replace;
  bool in_place_ = false;       // the target itself is written
  bool empty_pending_ = false;  // in place: not yet emptied
  bool finished_ = false;       // finish() has closed the handle
  int unfinished_handle_ = -1;  // the record kept for the signal clean-up
};

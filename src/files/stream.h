#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "files/host_files.h"
#include "files/output_file.h"
#include "files/output_target.h"
#include "files/source_reader.h"

// How a file is opened. The first three are the system's mode strings; the
// last is the read-only binary mode every FITS source is opened with, so
// that no source needs write permission or is ever opened for writing.
enum class StreamMode {
  read_text,     // "r": must exist, kept, text
  write_text,    // "w": a new output, replacing any at close, text
  write_binary,  // "w+b": a new output, replacing any at close, read and write, binary
  read_binary,   // must exist, kept, read only, binary
};

// A buffered file stream. Binary streams pass bytes unchanged. Text streams
// keep the DOS convention on disk whatever the host: LF is written as CR LF;
// on reading, CR LF is delivered as LF, a lone CR as itself, and a 0x1A byte
// ends the data. Every read and write is checked: errors are kept apart
// from the end of the data and reported to the caller.
class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  // Only regular files are opened; anything else (a directory, a FIFO, a
  // device) is refused without blocking in the open, but for an output
  // that is a stream, written directly.
  //
  // An output (the "w" and "w+b" modes) is an OutputFile: written to a
  // hidden file beside its target and put in place by close(); a stream
  // that gives up leaves the target as it was.
  //
  // An output whose name leads to one of `inputs` is refused, with
  // open_error() SAME_FILE_AS_AN_INPUT; one whose name leads to a file of
  // `made` (outputs made before it), with SAME_FILE_AS_AN_OUTPUT_MADE.
  bool open(const std::string& path, StreamMode mode,
            ExistingOutput existing = ExistingOutput::replace,
            const std::vector<const Stream*>& inputs = {}, const FileTest& made = {});
  // Creates the file itself, and fails when anything (a file, a link)
  // already stands at path: nothing is ever written through a name.
  bool open_new(const std::string& path, StreamMode mode);
  // The process's standard input as a source, read as a stream: never
  // moved on the file itself. A terminal is refused (ENOTTY): the data come
  // through a pipe or from a file.
  bool open_standard_input(StreamMode mode);
  // The process's standard output as an output: the bytes the file would
  // hold (a text output's CR LF too), with no translation by the host.
  // close() flushes it and leaves it open. Nothing can be taken back from
  // it, so discard() only stops writing.
  bool open_standard_output(StreamMode mode);
  // For a source just opened: when its first bytes are the gzip magic, the
  // rest is read decoded, from the first decoded byte. False on a read
  // error (then read_failed() and the reason are set).
  bool decode_if_compressed();
  bool is_decoded() const { return decoder_ != nullptr; }
  bool is_open() const { return fd_ != NO_FILE; }
  // The errno of the last open, or of the rename at close, that failed.
  int open_error() const { return open_error_; }

  // Delivers n bytes unless the data end or a read fails first; returns the
  // number delivered. eof() or error() then tells which.
  size_t read(void* buffer, size_t n);

  // For a file read as it stands (neither decoded nor a stream): reads up
  // to n bytes at `offset` of the file, through no buffer and leaving the
  // stream where it is, so that several threads may read at once. Bytes
  // read, fewer only at the end of the file; -1 on an error (errno set), or
  // where the stream can't be read so.
  int64_t read_at(void* buffer, size_t n, int64_t offset) const;
  bool can_read_at() const;

  // Takes all n bytes or reports failure; a failure is kept, and close()
  // reports it too.
  bool write(const void* data, size_t n);

  // Up to n bytes of what the next reads would deliver on a binary
  // stream, left unread; returns how many there are.
  size_t peek(void* buffer, size_t n);

  // Moves to an absolute byte offset of the file; clears the end-of-file
  // indicator. A source read as a stream (standard input, decoded data)
  // moves forward by reading, and back only within what it still holds (or,
  // decoded from a regular file, by decoding again from the start).
  bool seek(int64_t offset);
  // Whether the file itself is moved on: a regular file read as it stands.
  bool seekable() const { return seekable_; }

  // A hint that `bytes` bytes are about to be written at the file's own
  // offset: their disk space is set aside without changing the file's size.
  // Nothing is reported; the writes still report a full device themselves,
  // and what is not used is given back at close. Fewer than RESERVE_AFTER
  // bytes are set aside only for a file that replaces another.
  void reserve(int64_t bytes);

  bool flush();
  // Flushes and closes, and puts an output in place; false when any write
  // of this stream failed or the output could not be put in place (then
  // nothing of it is left).
  bool close();
  // The same for an output that is one of several committed together: it
  // waits, complete, in `group` for the group's commit. Any other stream
  // just closes.
  bool close_into(OutputGroup& group);
  // Closes without flushing and leaves nothing half-written behind: an
  // output's hidden file is removed and its target keeps what it held (a
  // regular file written directly is emptied); a file made by open_new is
  // removed.
  // errno is kept, so that the failure that led here can still be named.
  void discard();

  bool eof() const { return eof_; }
  bool error() const { return read_failed_ || write_failed_; }
  bool read_failed() const { return read_failed_; }
  // Why the last read failed: the data's own fault (a corrupt compressed
  // stream), or else the errno of the file's read.
  const char* read_problem() const { return read_problem_; }
  int read_errno() const { return read_errno_; }

  // Whether an existing path names the very file this stream has open.
  bool same_file_as(const std::string& path) const;
  // The file this stream has (or last had) open.
  const FileIdentity& identity() const { return identity_; }
  // Whether two open streams are on the very same file (never for a pipe).
  bool same_file(const Stream& other) const;

  // The file offset of the next byte a read would deliver or a write take.
  int64_t position() const;
  // The size the open file says it has; -1 when it can't be told (a
  // stream: standard input, decoded data).
  int64_t file_size() const;

  // The kernel copies up to `limit` bytes of `source`, from its position,
  // to this stream's position, through neither stream's buffer (binary
  // streams only, the source a file read as it stands; the output a file or
  // standard output); both then stand after what was copied. Returns the bytes
  // copied; `error` is 0 when the copy reached the limit or the source's
  // end, else the errno that stopped it (EBADF: streams the kernel can't
  // copy between).
  int64_t copy_in_kernel(Stream& source, int64_t limit, int& error);

  static constexpr size_t BUFFER_SIZE = 128 * 1024;
  // The first read of a stream; each later fill doubles, up to BUFFER_SIZE.
  static constexpr size_t FIRST_READ_SIZE = 4096;
  // A stream that has written RESERVE_AFTER bytes sets its file's space
  // aside RESERVE_STEP bytes ahead of its writes.
  static constexpr size_t RESERVE_AFTER = 256 * 1024;
  static constexpr size_t RESERVE_STEP = 32 * 1024 * 1024;
  // What a stream source keeps of the bytes already delivered, so that a
  // move back over the last card or two needs no seek.
  static constexpr size_t KEEP_BEHIND = 8 * 1024;

 private:
  bool open_file(const std::string& path, StreamMode mode, bool must_be_new,
                 ExistingOutput existing, const FileTest& made = {});
  bool begin_writing();
  bool close_file(OutputGroup* group);
  void begin_on(FileHandle file, StreamMode mode);
  int64_t raw_read(void* buffer, size_t n);
  void note_read_failure();
  bool move_stream(int64_t offset);
  void discard_file();
  bool is_text() const { return mode_ == StreamMode::read_text || mode_ == StreamMode::write_text; }
  size_t read_binary(char* out, size_t n);
  size_t read_text(char* out, size_t n);
  // The raw byte `ahead` places after the read position, reading more of the
  // file as needed; -1 at the end of the file or on a read error.
  int peek_raw(size_t ahead);
  bool fill_at_least(size_t wanted);
  bool write_all(const char* data, size_t n);
  void reserve_space(int64_t from, int64_t to);
  void give_back_reserved_space();
  bool put_buffered(const char* data, size_t n);
  void drop_read_buffer();

  FileHandle fd_ = NO_FILE;
  StreamMode mode_ = StreamMode::read_binary;
  std::string path_;
  FileIdentity identity_;
  std::vector<FileIdentity> inputs_;  // what an output being opened must not be
  bool created_ = false;              // made by open_new, this stream's to remove
  OutputFile output_;                 // an output's file, while it is being written
  int open_error_ = 0;
  int unfinished_handle_ = -1;  // a file made by open_new, while it is written

  std::unique_ptr<char[]> buffer_;
  int64_t buffer_offset_ = 0;   // file offset of buffer_[0]
  size_t buffer_length_ = 0;    // bytes read into the buffer
  size_t buffer_position_ = 0;  // next unread byte
  size_t pending_writes_ = 0;   // bytes in the buffer not yet written
  bool writing_ = false;
  size_t read_size_ = FIRST_READ_SIZE;
  int64_t reserved_end_ = 0;     // file offset up to which space is set aside
  bool reserving_ = true;        // false once the file system refused
  bool reserves_first_ = false;  // every byte's space set aside before it is written

  std::unique_ptr<SourceReader> decoder_;  // decoded data, when not the file's own
  bool seekable_ = true;
  bool standard_ = false;  // standard input or output: never closed here
  int read_errno_ = 0;
  const char* read_problem_ = nullptr;

  bool eof_ = false;
  bool read_failed_ = false;
  bool write_failed_ = false;
};

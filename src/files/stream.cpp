#include "files/stream.h"

#include "files/host_files.h"
#include "files/unfinished_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr unsigned char CTRL_Z = 0x1A;

FileAccess access_of(StreamMode mode) {
  switch (mode) {
    case StreamMode::read_text:
    case StreamMode::read_binary:
      return FileAccess::read;
    case StreamMode::write_text:
      return FileAccess::write;
    case StreamMode::write_binary:
      return FileAccess::read_write;
  }
  return FileAccess::read;
}

bool creates(StreamMode mode) {
  return mode == StreamMode::write_text || mode == StreamMode::write_binary;
}

}  // namespace

Stream::~Stream() {
  untrack_unfinished_output(unfinished_handle_);
  if (standard_) return;
  if (fd_ != NO_FILE) give_back_reserved_space();
  // An output neither closed nor discarded was never finished: its file
  // goes with output_.
  if (fd_ != NO_FILE && !output_.is_open()) host_close(fd_);
}

bool Stream::open_new(const std::string& path, StreamMode mode) {
  return creates(mode) && open_file(path, mode, true, ExistingOutput::keep);
}

bool Stream::open(const std::string& path, StreamMode mode, ExistingOutput existing,
                  const std::vector<const Stream*>& inputs, const FileTest& made) {
  inputs_.clear();
  for (const Stream* input : inputs) {
    if (input->is_open()) inputs_.push_back(input->identity_);
  }
  return open_file(path, mode, false, existing, made);
}

bool Stream::open_file(const std::string& path, StreamMode mode, bool must_be_new,
                       ExistingOutput existing, const FileTest& made) {
  if (fd_ != NO_FILE) return false;
  mode_ = mode;
  path_ = path;
  created_ = false;
  open_error_ = 0;
  // Only a regular file opens: the host's open refuses anything else
  // without waiting in it.
  const FileAccess access = access_of(mode);
  OpenedFile opened;
  bool ok = false;
  if (must_be_new) {
    ok = host_open(path, access, FileCreation::must_be_new, opened);
    created_ = ok;
  } else if (creates(mode)) {
    ok = output_.open(path, access, existing, inputs_, made);
    opened.handle = output_.handle();
    opened.identity = output_.identity();
  } else {
    ok = host_open(path, access, FileCreation::must_exist, opened);
  }
  if (!ok) {
    open_error_ = errno;
    return false;
  }
  begin_on(opened.handle, mode);
  identity_ = opened.identity;
  // A file renamed over another has each write's space set aside first:
  // the file system may otherwise write out in the rename itself what is
  // still to be placed (ext4 does, to guard files replaced so), which costs
  // a small output more than all the rest of it.
  reserves_first_ = output_.is_open() && output_.renames_over_a_file();
  // A file made here is removed if a signal ends the program before it is
  // complete (an output's file is tracked by output_).
  if (created_) unfinished_handle_ = track_unfinished_output(path_, fd_, identity_);
  return true;
}

void Stream::begin_on(FileHandle file, StreamMode mode) {
  fd_ = file;
  mode_ = mode;
  buffer_offset_ = 0;
  buffer_length_ = buffer_position_ = pending_writes_ = 0;
  writing_ = false;
  eof_ = read_failed_ = write_failed_ = false;
  reserved_end_ = 0;
  reserving_ = true;
  reserves_first_ = false;
  read_size_ = FIRST_READ_SIZE;
  decoder_.reset();
  seekable_ = true;
  standard_ = false;
  read_errno_ = 0;
  read_problem_ = nullptr;
}

bool Stream::open_standard_input(StreamMode mode) {
  if (fd_ != NO_FILE || creates(mode)) return false;
  path_.clear();
  created_ = false;
  open_error_ = 0;
  const FileHandle input = host_standard_input();
  if (host_is_terminal(input)) {
    open_error_ = errno = ENOTTY;
    return false;
  }
  begin_on(input, mode);
  identity_ = {};
  (void)host_file_identity(input, identity_);
  seekable_ = false;
  standard_ = true;
  return true;
}

bool Stream::open_standard_output(StreamMode mode) {
  if (fd_ != NO_FILE || !creates(mode)) return false;
  path_.clear();
  created_ = false;
  open_error_ = 0;
  begin_on(host_standard_output(), mode);
  identity_ = {};
  (void)host_file_identity(fd_, identity_);
  seekable_ = false;
  standard_ = true;
  // Whatever stands behind it (a pipe, a terminal, a file opened by the
  // shell) is not this stream's to size.
  reserving_ = false;
  host_widen_pipe(fd_);
  return true;
}

bool Stream::decode_if_compressed() {
  if (fd_ == NO_FILE || mode_ != StreamMode::read_binary || decoder_ || position() != 0) {
    return !read_failed_;
  }
  char magic[2];
  if (peek(magic, sizeof magic) < sizeof magic) return !read_failed_;
  if (!starts_as_gzip(magic, sizeof magic)) return true;
  // The reader takes the bytes already read from the file first.
  std::string already(buffer_.get() + buffer_position_, buffer_length_ - buffer_position_);
  decoder_ = make_gzip_reader(fd_, std::move(already), seekable_);
  buffer_offset_ = 0;
  buffer_length_ = buffer_position_ = 0;
  read_size_ = FIRST_READ_SIZE;
  eof_ = false;
  seekable_ = false;
  return true;
}

int64_t Stream::raw_read(void* buffer, size_t n) {
  const int64_t got = decoder_ ? decoder_->read(buffer, n) : host_read(fd_, buffer, n);
  if (got < 0) note_read_failure();
  return got;
}

void Stream::note_read_failure() {
  read_failed_ = true;
  read_errno_ = errno;
  read_problem_ = decoder_ ? decoder_->problem() : nullptr;
  if (read_problem_ != nullptr) read_errno_ = 0;
}

size_t Stream::peek(void* out, size_t n) {
  if (fd_ == NO_FILE || is_text() || writing_ || read_failed_) return 0;
  if (buffer_length_ - buffer_position_ < n) (void)fill_at_least(n);
  const size_t available = std::min(n, buffer_length_ - buffer_position_);
  if (available > 0) std::memcpy(out, buffer_.get() + buffer_position_, available);
  return available;
}

// Before the first byte goes to the file: an output's target written in
// place is emptied only then.
bool Stream::begin_writing() {
  if (!output_.is_open() || output_.begin_writing()) return true;
  write_failed_ = true;
  return false;
}

int64_t Stream::position() const {
  return buffer_offset_ + static_cast<int64_t>(writing_ ? pending_writes_ : buffer_position_);
}

int64_t Stream::file_size() const { return fd_ == NO_FILE || !seekable_ ? -1 : host_size(fd_); }

int64_t Stream::copy_in_kernel(Stream& source, int64_t limit, int& error) {
  error = 0;
  if (fd_ == NO_FILE || mode_ != StreamMode::write_binary || source.fd_ == NO_FILE ||
      source.is_text() || &source == this || !source.seekable_) {
    error = EBADF;
    return 0;
  }
  // The kernel works on the files' own offsets: each must stand where its
  // stream does, with this stream's pending bytes written (and a target
  // written in place emptied) and the source's read-ahead dropped. An
  // output that is a stream (standard output) has no read-ahead to drop.
  errno = 0;
  if (!flush() || (seekable_ && !seek(position()))) {
    error = errno != 0 ? errno : EIO;
    return 0;
  }
  if (!source.seek(source.position())) {
    error = EIO;
    return 0;
  }
  const int64_t copied = host_kernel_copy(source.fd_, fd_, limit, error);
  // Both buffers are empty: each stream's position is its file's offset.
  buffer_offset_ += copied;
  source.buffer_offset_ += copied;
  return copied;
}

void Stream::drop_read_buffer() {
  buffer_offset_ += static_cast<int64_t>(buffer_position_);
  buffer_length_ = buffer_position_ = 0;
}

bool Stream::fill_at_least(size_t wanted) {
  // Not cleared: every byte of it is read in or written before it is used,
  // and clearing it would touch all its pages for a file of one block.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE);
  // A stream source can't go back to its file for what it delivered, so it
  // keeps the last bytes of it; and it makes room for a read of a good size
  // rather than taking the last few bytes of the buffer.
  const size_t behind = seekable_ ? 0 : std::min(buffer_position_, KEEP_BEHIND);
  const size_t room_wanted =
      seekable_ ? wanted : std::max(wanted, std::min(read_size_, BUFFER_SIZE / 2));
  if (buffer_position_ + wanted > BUFFER_SIZE ||
      (!seekable_ && buffer_length_ + room_wanted > BUFFER_SIZE && buffer_position_ > behind)) {
    // Keep the unread bytes (and those kept behind), moved to the front.
    const size_t from = buffer_position_ - behind;
    const size_t kept = buffer_length_ - from;
    std::memmove(buffer_.get(), buffer_.get() + from, kept);
    buffer_offset_ += static_cast<int64_t>(from);
    buffer_position_ = behind;
    buffer_length_ = kept;
  }
  while (buffer_length_ - buffer_position_ < wanted) {
    // The first reads of a stream are small, so that a header scan takes
    // little more than the header; each fill doubles the next one.
    const size_t room = BUFFER_SIZE - buffer_length_;
    const size_t ask = std::min(room, std::max(read_size_, wanted));
    int64_t n = raw_read(buffer_.get() + buffer_length_, ask);
    if (n < 0) return false;
    if (n == 0) return false;
    buffer_length_ += static_cast<size_t>(n);
    read_size_ = std::min(read_size_ * 2, BUFFER_SIZE);
  }
  return true;
}

int Stream::peek_raw(size_t ahead) {
  if (buffer_length_ - buffer_position_ <= ahead && !fill_at_least(ahead + 1)) return -1;
  return static_cast<unsigned char>(buffer_[buffer_position_ + ahead]);
}

size_t Stream::read(void* buffer, size_t n) {
  if (fd_ == NO_FILE || mode_ == StreamMode::write_text || read_failed_) return 0;
  if (writing_) {
    if (!flush()) return 0;
    writing_ = false;
  }
  return is_text() ? read_text(static_cast<char*>(buffer), n)
                   : read_binary(static_cast<char*>(buffer), n);
}

bool Stream::can_read_at() const {
  return fd_ != NO_FILE && seekable_ && !decoder_ && mode_ == StreamMode::read_binary;
}

int64_t Stream::read_at(void* buffer, size_t n, int64_t offset) const {
  if (!can_read_at()) {
    errno = EINVAL;
    return -1;
  }
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const int64_t got =
        host_read_at(fd_, out + done, n - done, offset + static_cast<int64_t>(done));
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

size_t Stream::read_binary(char* out, size_t n) {
  size_t delivered = 0;
  while (delivered < n) {
    size_t available = buffer_length_ - buffer_position_;
    if (available > 0) {
      size_t take = std::min(available, n - delivered);
      std::memcpy(out + delivered, buffer_.get() + buffer_position_, take);
      buffer_position_ += take;
      delivered += take;
      continue;
    }
    if (seekable_) drop_read_buffer();
    if (n - delivered >= BUFFER_SIZE) {
      // Large reads go straight into the caller's buffer.
      if (!seekable_) drop_read_buffer();
      int64_t got = raw_read(out + delivered, n - delivered);
      if (got < 0) break;
      if (got == 0) {
        eof_ = true;
        break;
      }
      delivered += static_cast<size_t>(got);
      buffer_offset_ += got;
      continue;
    }
    if (!fill_at_least(1)) {
      if (!read_failed_) eof_ = true;
      break;
    }
  }
  return delivered;
}

size_t Stream::read_text(char* out, size_t n) {
  size_t delivered = 0;
  while (delivered < n) {
    int c = peek_raw(0);
    if (c < 0 || c == CTRL_Z) {
      // A 0x1A stays where it is, so the data end there on every read.
      if (!read_failed_) eof_ = true;
      break;
    }
    if (c == CR && peek_raw(1) == LF) {
      buffer_position_ += 2;
      c = LF;
    } else {
      if (read_failed_) break;
      buffer_position_ += 1;
    }
    out[delivered++] = static_cast<char>(c);
  }
  return delivered;
}

void Stream::reserve_space(int64_t from, int64_t to) {
  if (!reserving_ || to <= reserved_end_) return;
  from = std::max(from, reserved_end_);
  // Space past the end of the file, the size unchanged: a writer that
  // stops early leaves no bytes that were never written. The space not
  // used is given back at close.
  if (!host_reserve(fd_, from, to - from)) {
    // Only a help: without it (a file system that has no such call, a
    // full device) the writes go on as they would have and report their
    // own failures.
    reserving_ = false;
  }
  reserved_end_ = to;
}

void Stream::reserve(int64_t bytes) {
  // A few blocks find their place as well without: setting them aside
  // would only cost the calls (three for each piece of a split of many
  // small HDUs). A file that replaces another has every byte's space set
  // aside all the same.
  if (bytes < static_cast<int64_t>(RESERVE_AFTER) && !reserves_first_) return;
  if (fd_ == NO_FILE || bytes <= 0 || (writing_ && !flush())) return;
  const int64_t at = host_tell(fd_);
  if (at >= 0) reserve_space(at, at + bytes);
}

bool Stream::write_all(const char* data, size_t n) {
  if (!begin_writing()) return false;
  // buffer_offset_ is already the file offset after these n bytes. Once a
  // stream has written more than a little, the file's space is set aside
  // ahead of the writes, RESERVE_STEP at a time: the file system then finds
  // its blocks in place instead of placing every page on its own.
  if (buffer_offset_ > reserved_end_) {
    const int64_t start = buffer_offset_ - static_cast<int64_t>(n);
    if (buffer_offset_ > static_cast<int64_t>(RESERVE_AFTER)) {
      reserve_space(start, buffer_offset_ + static_cast<int64_t>(RESERVE_STEP));
    } else if (reserves_first_) {
      reserve_space(start, buffer_offset_);
    }
  }
  while (n > 0) {
    int64_t done = host_write(fd_, data, n);
    if (done <= 0) {
      write_failed_ = true;
      return false;
    }
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool Stream::flush() {
  if (fd_ == NO_FILE) return false;
  // Whoever flushes may write to the file by itself next (the kernel copy).
  if (!begin_writing()) return false;
  if (!writing_ || pending_writes_ == 0) return !write_failed_;
  size_t pending = pending_writes_;
  pending_writes_ = 0;
  buffer_offset_ += static_cast<int64_t>(pending);
  return write_all(buffer_.get(), pending);
}

bool Stream::put_buffered(const char* data, size_t n) {
  while (n > 0) {
    if (pending_writes_ == BUFFER_SIZE && !flush()) return false;
    size_t take = std::min(n, BUFFER_SIZE - pending_writes_);
    std::memcpy(buffer_.get() + pending_writes_, data, take);
    pending_writes_ += take;
    data += take;
    n -= take;
  }
  return true;
}

bool Stream::write(const void* data, size_t n) {
  if (fd_ == NO_FILE || write_failed_ || mode_ == StreamMode::read_text ||
      mode_ == StreamMode::read_binary) {
    return false;
  }
  if (!writing_) {
    // Writing after reading continues at the delivered position.
    if (buffer_length_ != buffer_position_ && !host_seek(fd_, position())) {
      write_failed_ = true;
      return false;
    }
    drop_read_buffer();
    writing_ = true;
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE);
  const char* bytes = static_cast<const char*>(data);
  if (!is_text()) {
    if (pending_writes_ == 0 && n >= BUFFER_SIZE) {
      buffer_offset_ += static_cast<int64_t>(n);
      return write_all(bytes, n);
    }
    return put_buffered(bytes, n);
  }
  static constexpr char crlf[2] = {CR, LF};
  for (size_t start = 0; start < n;) {
    const char* lf = static_cast<const char*>(std::memchr(bytes + start, LF, n - start));
    size_t end = lf ? static_cast<size_t>(lf - bytes) : n;
    if (!put_buffered(bytes + start, end - start)) return false;
    if (!lf) break;
    if (!put_buffered(crlf, 2)) return false;
    start = end + 1;
  }
  return true;
}

bool Stream::seek(int64_t offset) {
  if (fd_ == NO_FILE) return false;
  if (!seekable_) return move_stream(offset);
  if (writing_ && !flush()) return false;
  writing_ = false;
  if (!host_seek(fd_, offset)) return false;
  buffer_offset_ = offset;
  buffer_length_ = buffer_position_ = 0;
  read_size_ = FIRST_READ_SIZE;  // reads from a new place start small again
  eof_ = false;
  return true;
}

// A stream source moves within what its buffer holds, back to its start
// when the decoder can begin again, and forward by reading: a move past the
// end of the data leaves it at the end, as a seek past a file's end leaves
// nothing to read.
bool Stream::move_stream(int64_t offset) {
  if (writing_ || offset < 0) {
    errno = ESPIPE;
    return false;
  }
  eof_ = false;
  if (offset < buffer_offset_) {
    if (!decoder_ || !decoder_->restart()) {
      errno = ESPIPE;
      return false;
    }
    buffer_offset_ = 0;
    buffer_length_ = buffer_position_ = 0;
    read_size_ = FIRST_READ_SIZE;
    read_failed_ = false;
  }
  while (position() < offset) {
    const int64_t ahead = offset - buffer_offset_;
    if (ahead <= static_cast<int64_t>(buffer_length_)) {
      buffer_position_ = static_cast<size_t>(ahead);
      return true;
    }
    buffer_position_ = buffer_length_;
    if (!fill_at_least(1)) {
      if (read_failed_) {
        errno = read_errno_ != 0 ? read_errno_ : EIO;
        return false;
      }
      return true;
    }
  }
  buffer_position_ = static_cast<size_t>(offset - buffer_offset_);
  return true;
}

void Stream::give_back_reserved_space() {
  if (reserved_end_ == 0) return;
  const int64_t size = host_size(fd_);
  if (size < 0 || reserved_end_ <= size) return;
  // Cutting a file to its own size frees the blocks set aside past its end.
  (void)host_truncate(fd_, size);
}

bool Stream::close() { return close_file(nullptr); }

bool Stream::close_into(OutputGroup& group) { return close_file(&group); }

bool Stream::close_file(OutputGroup* group) {
  if (fd_ == NO_FILE) return false;
  if (standard_) {
    const bool ok = !creates(mode_) || (flush() && !write_failed_);
    fd_ = NO_FILE;
    standard_ = false;
    decoder_.reset();
    return ok;
  }
  bool ok = flush() && !write_failed_ && begin_writing();
  give_back_reserved_space();
  const FileHandle file = std::exchange(fd_, NO_FILE);
  if (output_.is_open()) {
    if (!ok || !output_.finish()) {
      output_.discard();
      return false;
    }
    if (group != nullptr) {
      group->add(std::move(output_));
      return true;
    }
    if (output_.put_in_place()) return true;
    open_error_ = errno;
    return false;
  }
  if (!host_close(file) && creates(mode_)) ok = false;
  // Only now is the file complete; until here a signal removes it.
  untrack_unfinished_output(unfinished_handle_);
  unfinished_handle_ = -1;
  return ok;
}

void Stream::discard() {
  const int failure = errno;
  discard_file();
  errno = failure;
}

void Stream::discard_file() {
  if (standard_) {
    fd_ = NO_FILE;
    standard_ = false;
    decoder_.reset();
    return;
  }
  if (fd_ != NO_FILE) {
    give_back_reserved_space();
    if (!output_.is_open()) host_close(fd_);
    fd_ = NO_FILE;
  }
  output_.discard();
  untrack_unfinished_output(unfinished_handle_);
  unfinished_handle_ = -1;
  if (!created_) return;
  created_ = false;
  host_remove_output(path_, identity_, "");
}

bool Stream::same_file_as(const std::string& path) const {
  FileIdentity other;
  return host_identity(path, other) && other == identity_;
}

bool Stream::same_file(const Stream& other) const {
  return fd_ != NO_FILE && other.fd_ != NO_FILE && identity_ != FileIdentity{} &&
         identity_ == other.identity_;
}

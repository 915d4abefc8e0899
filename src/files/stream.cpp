#include "files/stream.h"

#include "files/unfinished_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr unsigned char CTRL_Z = 0x1A;

int access_flags(StreamMode mode) {
  switch (mode) {
    case StreamMode::read_text:
    case StreamMode::read_binary: return O_RDONLY;
    case StreamMode::write_text: return O_WRONLY;
    case StreamMode::update_binary:
    case StreamMode::write_binary: return O_RDWR;
  }
  return O_RDONLY;
}

bool creates(StreamMode mode) {
  return mode == StreamMode::write_text || mode == StreamMode::write_binary;
}

}  // namespace

Stream::~Stream() {
  untrack_unfinished_output(unfinished_handle_);
  if (fd_ >= 0) {
    give_back_reserved_space();
    ::close(fd_);
  }
}

bool Stream::open_new(const std::string& path, StreamMode mode) {
  return creates(mode) && open_file(path, mode, true);
}

bool Stream::open(const std::string& path, StreamMode mode) { return open_file(path, mode, false); }

bool Stream::open_file(const std::string& path, StreamMode mode, bool must_be_new) {
  if (fd_ >= 0) return false;
  mode_ = mode;
  path_ = path;
  created_or_emptied_ = false;
  created_target_.clear();
  // O_NONBLOCK keeps the open of a FIFO from waiting for a peer; it is
  // cleared again once the file is known to be a regular one.
  const int flags = access_flags(mode) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = -1;
  bool created = false;
  if (creates(mode)) {
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST && !must_be_new) {
      // A dangling link: this open makes the file it names, and that file
      // is then this stream's to remove on failure.
      struct stat target;
      const bool target_missing = ::stat(path.c_str(), &target) != 0 && errno == ENOENT;
      fd = ::open(path.c_str(), flags | O_CREAT, 0666);
      if (fd >= 0 && target_missing) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
          created_target_ = real;
          std::free(real);
        }
      }
    }
  } else {
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) return false;

  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (created) ::unlink(path.c_str());
    errno = EINVAL;
    return false;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    if (created) ::unlink(path.c_str());
    return false;
  }
  // An existing file is emptied only now that it is known to be regular,
  // and only when it holds anything: emptying a file marks it, on some
  // file systems, for a write-out of everything at its close.
  if (creates(mode) && !created && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  created_or_emptied_ = creates(mode);
  buffer_offset_ = 0;
  buffer_length_ = buffer_position_ = pending_writes_ = 0;
  writing_ = false;
  eof_ = read_failed_ = write_failed_ = false;
  delivered_count_ = delivered_next_ = 0;
  reserved_end_ = 0;
  reserving_ = true;
  read_size_ = FIRST_READ_SIZE;
  if (created_or_emptied_) {
    unfinished_handle_ = track_unfinished_output(
        created_target_.empty() ? path_ : created_target_, fd_, device_, inode_);
  }
  return true;
}

int64_t Stream::position() const {
  return buffer_offset_ + static_cast<int64_t>(writing_ ? pending_writes_ : buffer_position_);
}

void Stream::drop_read_buffer() {
  buffer_offset_ += static_cast<int64_t>(buffer_position_);
  buffer_length_ = buffer_position_ = 0;
}

bool Stream::fill_at_least(size_t wanted) {
  if (!buffer_) buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
  if (buffer_position_ + wanted > BUFFER_SIZE) {
    // Keep the unread bytes, moved to the front.
    size_t unread = buffer_length_ - buffer_position_;
    std::memmove(buffer_.get(), buffer_.get() + buffer_position_, unread);
    buffer_offset_ += static_cast<int64_t>(buffer_position_);
    buffer_position_ = 0;
    buffer_length_ = unread;
  }
  while (buffer_length_ - buffer_position_ < wanted) {
    // The first reads of a stream are small, so that a header scan takes
    // little more than the header; each fill doubles the next one.
    const size_t room = BUFFER_SIZE - buffer_length_;
    const size_t ask = std::min(room, std::max(read_size_, wanted));
    ssize_t n = ::read(fd_, buffer_.get() + buffer_length_, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_failed_ = true;
      return false;
    }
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
  if (fd_ < 0 || mode_ == StreamMode::write_text || read_failed_) return 0;
  if (writing_) {
    if (!flush()) return 0;
    writing_ = false;
  }
  return is_text() ? read_text(static_cast<char*>(buffer), n)
                   : read_binary(static_cast<char*>(buffer), n);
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
    drop_read_buffer();
    if (n - delivered >= BUFFER_SIZE) {
      // Large reads go straight into the caller's buffer.
      ssize_t got = ::read(fd_, out + delivered, n - delivered);
      if (got < 0) {
        if (errno == EINTR) continue;
        read_failed_ = true;
        break;
      }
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

void Stream::remember_delivered(int64_t offset) {
  delivered_offsets_[delivered_next_] = offset;
  delivered_next_ = (delivered_next_ + 1) % MAX_MOVE_BACK;
  if (delivered_count_ < MAX_MOVE_BACK) ++delivered_count_;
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
    const int64_t offset = buffer_offset_ + static_cast<int64_t>(buffer_position_);
    if (c == CR && peek_raw(1) == LF) {
      buffer_position_ += 2;
      c = LF;
    } else {
      if (read_failed_) break;
      buffer_position_ += 1;
    }
    out[delivered++] = static_cast<char>(c);
    remember_delivered(offset);
  }
  return delivered;
}

void Stream::reserve_space(int64_t from, int64_t to) {
  if (!reserving_ || to <= reserved_end_) return;
  from = std::max(from, reserved_end_);
  // Space past the end of the file, the size unchanged: a writer that
  // stops early leaves no bytes that were never written. The space not
  // used is given back at close.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
    // Only a help: without it (a file system that has no such call, a
    // full device) the writes go on as they would have and report their
    // own failures.
    reserving_ = false;
  }
  reserved_end_ = to;
}

void Stream::reserve(int64_t bytes) {
  if (fd_ < 0 || bytes <= 0 || (writing_ && !flush())) return;
  const int64_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at >= 0) reserve_space(at, at + bytes);
}

bool Stream::write_all(const char* data, size_t n) {
  // buffer_offset_ is already the file offset after these n bytes. Once a
  // stream has written more than a little, the file's space is set aside
  // ahead of the writes, RESERVE_STEP at a time: the file system then finds
  // its blocks in place instead of placing every page on its own.
  if (buffer_offset_ > static_cast<int64_t>(RESERVE_AFTER) && buffer_offset_ > reserved_end_) {
    reserve_space(buffer_offset_ - static_cast<int64_t>(n),
                  buffer_offset_ + static_cast<int64_t>(RESERVE_STEP));
  }
  while (n > 0) {
    ssize_t done = ::write(fd_, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      write_failed_ = true;
      return false;
    }
    if (done == 0) {
      write_failed_ = true;
      return false;
    }
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool Stream::flush() {
  if (fd_ < 0) return false;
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
  if (fd_ < 0 || write_failed_ || mode_ == StreamMode::read_text ||
      mode_ == StreamMode::read_binary) {
    return false;
  }
  if (!writing_) {
    // Writing after reading continues at the delivered position.
    if (buffer_length_ != buffer_position_ &&
        ::lseek(fd_, position(), SEEK_SET) < 0) {
      write_failed_ = true;
      return false;
    }
    drop_read_buffer();
    writing_ = true;
  }
  if (!buffer_) buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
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
  if (fd_ < 0) return false;
  if (writing_ && !flush()) return false;
  writing_ = false;
  if (::lseek(fd_, offset, SEEK_SET) < 0) return false;
  buffer_offset_ = offset;
  buffer_length_ = buffer_position_ = 0;
  read_size_ = FIRST_READ_SIZE;  // reads from a new place start small again
  eof_ = false;
  delivered_count_ = delivered_next_ = 0;
  return true;
}

bool Stream::move_back(size_t n) {
  if (n > MAX_MOVE_BACK) return false;
  if (!is_text()) return position() >= static_cast<int64_t>(n) && seek(position() - static_cast<int64_t>(n));
  if (n > delivered_count_) return false;
  if (n == 0) return seek(position());
  size_t index = (delivered_next_ + MAX_MOVE_BACK - n) % MAX_MOVE_BACK;
  return seek(delivered_offsets_[index]);
}

void Stream::give_back_reserved_space() {
  struct stat st;
  if (reserved_end_ == 0 || ::fstat(fd_, &st) != 0 || reserved_end_ <= st.st_size) return;
  // Cutting a file to its own size frees the blocks set aside past its end.
  (void)::ftruncate(fd_, st.st_size);
}

bool Stream::close() {
  if (fd_ < 0) return false;
  bool ok = flush() && !write_failed_;
  give_back_reserved_space();
  // From here the output is complete, or the caller discards it.
  untrack_unfinished_output(unfinished_handle_);
  unfinished_handle_ = -1;
  if (::close(fd_) != 0 && creates(mode_)) ok = false;
  fd_ = -1;
  return ok;
}

void Stream::discard() {
  untrack_unfinished_output(unfinished_handle_);
  unfinished_handle_ = -1;
  if (fd_ >= 0) {
    give_back_reserved_space();
    ::close(fd_);
    fd_ = -1;
  }
  if (!created_or_emptied_) return;
  created_or_emptied_ = false;
  struct stat st;
  if (::lstat(path_.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_) {
    ::unlink(path_.c_str());
  } else if (S_ISLNK(st.st_mode) && same_file_as(path_)) {
    // The output was reached through a link: leave the link; remove the
    // file it names when this stream made it, else leave that file empty
    // rather than half-written.
    struct stat target;
    if (!created_target_.empty() && ::lstat(created_target_.c_str(), &target) == 0 &&
        S_ISREG(target.st_mode) && target.st_dev == device_ && target.st_ino == inode_) {
      ::unlink(created_target_.c_str());
    } else {
      ::truncate(path_.c_str(), 0);
    }
  }
}

bool Stream::same_file_as(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

#include "fits/summing_reader.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "files/stream.h"
#include "fits/checksum.h"

namespace {

// How often a thread waiting for its turn at the stream looks again, giving
// the processor away in between, before it sleeps: a piece read from the
// cache takes a fraction of a millisecond, less than a sleep and a wake.
constexpr int TURN_TRIES = 200;

size_t whole_words(size_t n) { return std::max<size_t>((n + 3) / 4 * 4, 4); }

}  // namespace

SummingReader::SummingReader(Stream& source, size_t piece_size)
    : source_(source), piece_size_(whole_words(piece_size)) {}

SummingReader::~SummingReader() { stop_helper(); }

bool SummingReader::sum(int64_t length, uint32_t& result) {
  at_offsets_ = source_.can_read_at();
  if (!at_offsets_) return sum_run(length, result);
  const int64_t start = source_.position();
  next_offset_ = start;
  if (sum_run(length, result) && source_.seek(start + std::max<int64_t>(length, 0))) return true;
  // Read again through the stream, which then tells why the run ended.
  at_offsets_ = false;
  if (!source_.seek(start)) return false;
  return sum_run(length, result);
}

bool SummingReader::sum_run(int64_t length, uint32_t& result) {
  if (!own_buffer_) own_buffer_ = std::make_unique_for_overwrite<char[]>(piece_size_);
  left_ = std::max<int64_t>(length, 0);
  ended_ = false;
  error_ = 0;
  const bool helped = left_ > static_cast<int64_t>(piece_size_) && start_helper();
  if (helped) {
    {
      std::lock_guard lock(mutex_);
      run_open_ = true;
      helper_done_ = false;
    }
    helper_wakes_.notify_one();
  }
  uint32_t total = 0;
  try {
    total = work(own_buffer_.get());
  } catch (...) {
    // The helper may be reading into its own piece: the run is ended, and
    // the helper out of it, before this goes on.
    {
      std::lock_guard turn(turn_);
      ended_ = true;
    }
    std::unique_lock lock(mutex_);
    caller_wakes_.wait(lock, [this] { return helper_done_; });
    throw;
  }
  if (helped) {
    std::unique_lock lock(mutex_);
    caller_wakes_.wait(lock, [this] { return helper_done_; });
    total = add_sums(total, helper_sum_);
  }
  if (ended_) {
    errno = error_;
    return false;
  }
  result = total;
  return true;
}

uint32_t SummingReader::work(char* buffer) {
  uint32_t total = 0;
  for (;;) {
    std::unique_lock turn(turn_, std::defer_lock);
    int tries = 0;
    while (!turn.try_lock()) {
      if (++tries == TURN_TRIES) {
        turn.lock();
        break;
      }
      std::this_thread::yield();
    }
    if (ended_ || left_ == 0) return total;
    const size_t ask = static_cast<size_t>(std::min<int64_t>(left_, piece_size_));
    size_t got;
    if (at_offsets_) {
      const int64_t at = next_offset_;
      next_offset_ += static_cast<int64_t>(ask);
      left_ -= static_cast<int64_t>(ask);
      turn.unlock();
      const int64_t read = source_.read_at(buffer, ask, at);
      got = read < 0 ? 0 : static_cast<size_t>(read);
      if (got < ask) {
        turn.lock();
        ended_ = true;
        turn.unlock();
      }
    } else {
      got = source_.read(buffer, ask);
      left_ -= static_cast<int64_t>(got);
      if (got < ask) {
        ended_ = true;
        error_ = source_.read_failed() ? errno : 0;
      }
      turn.unlock();
    }
    // Every piece but a run's last is whole words, so the pieces' sums add
    // up to the run's whatever order they are summed in.
    WordSum words;
    words.add(buffer, got);
    total = add_sums(total, words.value());
  }
}

bool SummingReader::start_helper() {
  if (helper_.joinable()) return true;
  try {
    if (!helper_buffer_) helper_buffer_ = std::make_unique_for_overwrite<char[]>(piece_size_);
    stop_ = false;
    helper_ = std::thread(&SummingReader::help, this);
  } catch (const std::bad_alloc&) {
    return false;  // the caller reads alone, only slower
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void SummingReader::stop_helper() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  helper_wakes_.notify_one();
  helper_.join();
}

void SummingReader::help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    helper_wakes_.wait(lock, [this] { return stop_ || run_open_; });
    if (stop_) return;
    run_open_ = false;
    lock.unlock();
    uint32_t total = 0;
    try {
      total = work(helper_buffer_.get());
    } catch (const std::bad_alloc&) {
      // The stream could not get its own buffer: the run fails as a read.
      std::lock_guard turn(turn_);
      ended_ = true;
      error_ = ENOMEM;
    }
    lock.lock();
    helper_sum_ = total;
    helper_done_ = true;
    caller_wakes_.notify_one();
  }
}

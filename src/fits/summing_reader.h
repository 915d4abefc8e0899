#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class Stream;

// Reads runs of a source's bytes and gives their ones'-complement sum (as
// WordSum does), two threads at once: the caller and a helper take turns at
// reading the next piece of the run, each into its own buffer, and each sums
// its piece while the other reads. The reads then follow one another with
// little waiting for the sums, and each piece is summed on the core that has
// just read it, still in its cache. (A reader thread handing its pieces to
// a thread that sums them was slower than no thread at all: every piece had
// to cross to the other core.)
//
// From a file read as it stands, the two read their pieces at once, each at
// its own offset (Stream::read_at), and the reading of the file is no
// longer one copy after another: taking its turn, a thread only claims the
// next piece. A run that ends short so is read again through the stream,
// which then tells how it ended, and the stream is left after the run. From
// anything else (decoded data, a stream), the pieces are read in order from
// the stream, one at a time, so the stream is used as by one thread. Pieces
// are whole words, so their sums add up to the run's. One helper serves every run of the source: it
// is started by the first run longer than a piece and waits between runs, while the caller may use
// the stream itself; it is stopped and joined when the SummingReader goes. A run of one piece is
// read by the caller alone. Memory stays at two pieces whatever the length of a run.
class SummingReader {
 public:
  static constexpr size_t PIECE_SIZE = 512 * 1024;

  // `piece_size` is rounded up to whole words.
  explicit SummingReader(Stream& source, size_t piece_size = PIECE_SIZE);
  SummingReader(const SummingReader&) = delete;
  SummingReader& operator=(const SummingReader&) = delete;
  ~SummingReader();

  Stream& source() const { return source_; }

  // Reads `length` bytes from the stream's position and sums them as one
  // run of words (a last, incomplete word with zeros after it). False when
  // the data end or a read fails first: the stream tells which (eof(),
  // read_failed()), and errno holds the failed read's error, 0 at the end
  // of the data.
  bool sum(int64_t length, uint32_t& sum);

 private:
  bool sum_run(int64_t length, uint32_t& sum);
  bool start_helper();
  void stop_helper();
  void help();
  // Reads and sums pieces of the run until it is all read or has ended.
  uint32_t work(char* buffer);
  void take_turn();

  Stream& source_;
  const size_t piece_size_;
  std::unique_ptr<char[]> own_buffer_;     // the caller's piece
  std::unique_ptr<char[]> helper_buffer_;  // the helper's piece

  // The turn at the stream: its holder reads the next piece. Guards left_,
  // ended_ and error_.
  std::mutex turn_;
  int64_t left_ = 0;         // bytes of the run not yet read
  bool at_offsets_ = false;  // read with read_at: the next piece from next_offset_
  int64_t next_offset_ = 0;
  bool ended_ = false;  // the run stopped short: the data ended or a read failed
  int error_ = 0;       // the errno of the read that failed

  // The helper's side: a run to join, its part done, or its end.
  std::mutex mutex_;
  std::condition_variable helper_wakes_;
  std::condition_variable caller_wakes_;
  bool run_open_ = false;    // a run is waiting for the helper
  bool helper_done_ = true;  // the helper has no part in a run
  uint32_t helper_sum_ = 0;  // the sum of the pieces the helper read
  bool stop_ = false;

  std::thread helper_;
};

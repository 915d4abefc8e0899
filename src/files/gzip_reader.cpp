// A gzip source decoded with zlib's inflate, streaming: the compressed bytes
// are read in pieces that start small (a header-only operation reads little
// more than the compressed header) and grow, and the decoded bytes go
// straight into the reader's caller's buffer.
#include <algorithm>
#include <cerrno>
#include <climits>

#include "files/inflate_calls.h"
#include "files/source_reader.h"

namespace {

constexpr size_t FIRST_INPUT = 4096;
constexpr size_t LARGEST_INPUT = 256 * 1024;
// The gzip wrapper only (no zlib or raw deflate data), with the largest
// window.
constexpr int GZIP_WINDOW_BITS = 15 + 16;

class GzipReader final : public SourceReader {
 public:
  GzipReader(FileHandle file, std::string already, bool can_restart)
      : file_(file), input_(std::move(already)), can_restart_(can_restart) {
    const char* why = nullptr;
    zlib_ = inflate_calls(why);
    ready_ = zlib_ && zlib_->init2(&stream_, GZIP_WINDOW_BITS, ZLIB_VERSION,
                                   static_cast<int>(sizeof(z_stream))) == Z_OK;
    if (!ready_) {
      problem_ = !zlib_ ? why : stream_.msg ? stream_.msg : "the decompressor could not start";
    }
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
    stream_.avail_in = static_cast<uInt>(input_.size());
  }
  ~GzipReader() override {
    if (ready_) zlib_->end(&stream_);
  }

  int64_t read(void* buffer, size_t n) override {
    if (!ready_ || failed_) return -1;
    if (finished_ || n == 0) return 0;
    const size_t ask = std::min<size_t>(n, UINT_MAX);
    stream_.next_out = static_cast<Bytef*>(buffer);
    stream_.avail_out = static_cast<uInt>(ask);
    while (stream_.avail_out == ask) {
      if (stream_.avail_in == 0 && !read_input()) return -1;
      if (stream_.avail_in == 0) {
        // The file ends in the middle of a member.
        if (!member_ended_) return fail("unexpected end of file");
        finished_ = true;
        break;
      }
      if (member_ended_) {
        // More bytes after a complete member: another member, or padding
        // after the data, which ends them as gzip itself takes it.
        if (!next_member()) break;
        continue;
      }
      const int result = zlib_->inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        member_ended_ = true;
        continue;
      }
      if (result == Z_BUF_ERROR) continue;  // needs more input
      if (result != Z_OK) {
        return fail(stream_.msg ? stream_.msg
                                : (result == Z_MEM_ERROR ? "out of memory" : "invalid data"));
      }
    }
    return static_cast<int64_t>(ask - stream_.avail_out);
  }

  bool restart() override {
    if (!can_restart_ || !ready_ || !host_seek(file_, 0)) return false;
    if (zlib_->reset(&stream_) != Z_OK) return false;
    input_.clear();
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    input_size_ = FIRST_INPUT;
    failed_ = finished_ = member_ended_ = false;
    problem_ = nullptr;
    return true;
  }

  const char* problem() const override { return problem_; }

 private:
  int64_t fail(const char* why) {
    failed_ = true;
    problem_ = why;
    return -1;
  }

  // Reads the next piece of compressed input; false on a read error. At
  // the end of the file nothing more is available.
  bool read_input() {
    input_.resize(input_size_);
    const int64_t got = host_read(file_, input_.data(), input_.size());
    if (got < 0) {
      failed_ = true;
      problem_ = nullptr;
      return false;
    }
    input_.resize(static_cast<size_t>(got));
    input_size_ = std::min(input_size_ * 2, LARGEST_INPUT);
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
    stream_.avail_in = static_cast<uInt>(input_.size());
    return true;
  }

  // After a member's end, with input at hand: begins the next member when
  // the input goes on with the gzip magic; else the data end here.
  bool next_member() {
    if (stream_.avail_in < 2) {
      // The magic may be split across two reads: keep the one byte.
      const char first = static_cast<char>(*stream_.next_in);
      input_.assign(1, first);
      std::string more(input_size_, '\0');
      const int64_t got = host_read(file_, more.data(), more.size());
      if (got < 0) {
        failed_ = true;
        problem_ = nullptr;
        return false;
      }
      input_.append(more.data(), static_cast<size_t>(got));
      stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
      stream_.avail_in = static_cast<uInt>(input_.size());
    }
    if (!starts_as_gzip(reinterpret_cast<const char*>(stream_.next_in), stream_.avail_in)) {
      finished_ = true;
      return false;
    }
    if (zlib_->reset(&stream_) != Z_OK) {
      fail("the decompressor could not start again");
      return false;
    }
    member_ended_ = false;
    return true;
  }

  FileHandle file_;
  std::string input_;
  size_t input_size_ = FIRST_INPUT;
  bool can_restart_;
  const InflateCalls* zlib_ = nullptr;
  z_stream stream_{};
  bool ready_ = false;
  bool failed_ = false;
  bool finished_ = false;
  bool member_ended_ = false;
  const char* problem_ = nullptr;
};

}  // namespace

bool starts_as_gzip(const char* bytes, size_t n) {
  return n >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

std::unique_ptr<SourceReader> make_gzip_reader(FileHandle file, std::string already,
                                               bool can_restart) {
  return std::make_unique<GzipReader>(file, std::move(already), can_restart);
}

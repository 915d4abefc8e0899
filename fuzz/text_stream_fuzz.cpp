// The stream reader over arbitrary file contents, with reads of every size
// and seeks, against a reference translation of the whole file: on a text
// stream CR LF is delivered as LF, a lone CR as itself, and the data end at
// the first 0x1A; the position is the file offset of the next byte to
// deliver, so that a seek back to where a read began gives the same bytes
// again; a binary stream passes bytes unchanged.
//
// Input: byte 0: bit 0 text or binary, bit 1 puts the fuzzed bytes just
// before the end of the stream's first buffer, bits 2-7 the number of
// script steps; then two bytes for each step; the rest is the file.
#include <algorithm>
#include <string>
#include <vector>

#include "files/stream.h"
#include "fuzz_support.h"

namespace {

struct Translation {
  std::string bytes;
  // The file offset each delivered byte began at: from + i for the first
  // `plain` bytes (filler that needs no translation), then listed.
  int64_t from = 0;
  size_t plain = 0;
  std::vector<int64_t> offsets;
  int64_t end = 0;  // file offset where the data end
  int64_t position(size_t delivered) const {
    if (delivered >= bytes.size()) return end;
    return delivered < plain ? from + static_cast<int64_t>(delivered) : offsets[delivered - plain];
  }
};

// `plain_up_to`: the file holds only 'A' before this offset.
Translation translate(std::string_view file, size_t from, bool text, size_t plain_up_to) {
  Translation t;
  t.from = static_cast<int64_t>(from);
  size_t at = from;
  if (at < plain_up_to) {
    t.plain = plain_up_to - at;
    t.bytes.assign(t.plain, 'A');
    at = plain_up_to;
  }
  while (at < file.size()) {
    char c = file[at];
    if (text && c == '\x1a') break;
    t.offsets.push_back(static_cast<int64_t>(at));
    if (text && c == '\r' && at + 1 < file.size() && file[at + 1] == '\n') {
      t.bytes.push_back('\n');
      at += 2;
    } else {
      t.bytes.push_back(c);
      at += 1;
    }
  }
  t.end = static_cast<int64_t>(at);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static MemoryFile file("stream-source");
  const bool text = data[0] & 1u;
  const bool near_buffer_end = data[0] & 2u;
  const size_t steps = std::min<size_t>(data[0] >> 2, (size - 1) / 2);
  const uint8_t* script = data + 1;
  std::string content;
  const size_t filler = near_buffer_end ? Stream::BUFFER_SIZE - 2 : 0;
  content.assign(filler, 'A');
  content.append(reinterpret_cast<const char*>(script + 2 * steps), size - 1 - 2 * steps);
  file.set(content);

  Stream stream;
  FUZZ_CHECK(stream.open(file.path(), text ? StreamMode::read_text : StreamMode::read_binary));
  Translation model = translate(content, 0, text, filler);
  size_t delivered = 0;  // of model.bytes
  static std::vector<char> buffer(Stream::BUFFER_SIZE + 512);

  auto read_and_check = [&](size_t n) {
    size_t got = stream.read(buffer.data(), n);
    const size_t available = model.bytes.size() - delivered;
    FUZZ_CHECK(got == std::min(n, available));
    FUZZ_CHECK(std::string_view(buffer.data(), got) ==
               std::string_view(model.bytes).substr(delivered, got));
    if (got < n) FUZZ_CHECK(stream.eof());
    FUZZ_CHECK(!stream.error());
    delivered += got;
  };
  auto seek_to = [&](int64_t to) {
    FUZZ_CHECK(stream.seek(to));
    model = translate(content, static_cast<size_t>(to), text, filler);
    delivered = 0;
  };
  // A seek back to where a read began reads the same bytes again.
  auto read_twice_and_check = [&](size_t n) {
    const int64_t began = stream.position();
    const size_t before = delivered;
    read_and_check(n);
    const std::string first(buffer.data(), delivered - before);
    seek_to(began);
    read_and_check(first.size());
    FUZZ_CHECK(std::string_view(buffer.data(), first.size()) == first);
  };

  if (near_buffer_end) read_and_check(filler - 2);
  for (size_t step = 0; step < steps; ++step) {
    const uint8_t op = script[2 * step];
    const size_t arg = script[2 * step + 1];
    switch (op % 5) {
      case 0:
        read_and_check(arg + 1);
        break;
      case 1:
        read_and_check((arg + 1) * 97);
        break;
      case 2:
        read_and_check(Stream::BUFFER_SIZE + arg);
        break;
      case 3:
        read_twice_and_check(arg + 1);
        break;
      case 4:
        seek_to(static_cast<int64_t>(filler + arg * (content.size() - filler + 1) / 256));
        break;
    }
    FUZZ_CHECK(stream.position() == model.position(delivered));
  }

  // A card's worth read, then read again from where it began.
  read_twice_and_check(80);
  FUZZ_CHECK(stream.position() == model.position(delivered));
  return 0;
}

// The header scanner over arbitrary bytes, against a plain model of the
// extent: cards from the start position until the end of the block that
// holds the first card beginning with "END" (any case), never more than ten
// blocks, or until the source ends.
//
// Input: byte 0 picks the card action (low two bits) and the start offset
// in cards (the other bits); the rest is the source.
#include <algorithm>
#include <cstring>

#include "files/stream.h"
#include "fits/header_scanner.h"
#include "fuzz_support.h"

namespace {

struct ExpectedScan {
  size_t count = 0;
  size_t limit = MAX_HEADER_BYTES;
  bool stopped_at_limit = false;
  std::string header;  // the bytes taken as header, as read
};

bool begins_with_end(std::string_view piece) {
  if (piece.size() < 3) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  return up(piece[0]) == 'E' && up(piece[1]) == 'N' && up(piece[2]) == 'D';
}

ExpectedScan model(std::string_view source) {
  ExpectedScan e;
  size_t at = 0;
  while (at < source.size()) {
    if (at >= e.limit) {
      e.stopped_at_limit = true;
      break;
    }
    std::string_view piece = source.substr(at, CARD_SIZE);
    if (begins_with_end(piece)) e.limit = (at / BLOCK_SIZE + 1) * BLOCK_SIZE;
    e.header.append(piece);
    at += piece.size();
    if (piece.size() < CARD_SIZE) break;
  }
  e.count = at;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static MemoryFile source_file("scanner-source");
  static MemoryFile output_file("scanner-output");
  const unsigned action_bits = data[0] & 3u;
  if (action_bits == 3) return 0;
  const auto action = static_cast<CardAction>(action_bits);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t start = std::min<size_t>((data[0] >> 2) * CARD_SIZE, bytes.size());
  source_file.set(bytes);
  output_file.set("");

  Stream source;
  FUZZ_CHECK(source.open(source_file.path(), StreamMode::read_binary));
  FUZZ_CHECK(source.seek(static_cast<int64_t>(start)));
  Stream output;
  FUZZ_CHECK(output.open(output_file.path(), StreamMode::write_binary));
  HeaderScan scan = scan_header(source, action, &output);
  FUZZ_CHECK(output.close());

  const std::string_view rest = bytes.substr(start);
  const ExpectedScan expected = model(rest);
  FUZZ_CHECK(!scan.read_failed && !scan.write_failed);
  // The extent is a whole number of blocks, no larger than ten.
  FUZZ_CHECK(scan.limit % BLOCK_SIZE == 0);
  FUZZ_CHECK(scan.limit >= BLOCK_SIZE && scan.limit <= MAX_HEADER_BYTES);
  FUZZ_CHECK(scan.count <= scan.limit);
  FUZZ_CHECK(scan.limit == expected.limit);
  FUZZ_CHECK(scan.count == expected.count);
  FUZZ_CHECK(scan.stopped_at_limit == expected.stopped_at_limit);
  if (scan.stopped_at_limit) {
    // It stopped at the extent, one card past it, that card in hand.
    FUZZ_CHECK(scan.count == scan.limit);
    const std::string_view next = rest.substr(scan.count, CARD_SIZE);
    FUZZ_CHECK(scan.card_length == next.size() && scan.card_length > 0);
    FUZZ_CHECK(std::memcmp(scan.card.data(), next.data(), next.size()) == 0);
    FUZZ_CHECK(source.position() == static_cast<int64_t>(start + scan.count + next.size()));
  } else {
    // Or it ended where the source ends: every byte consumed was counted.
    FUZZ_CHECK(start + scan.count == bytes.size());
    FUZZ_CHECK(source.position() == static_cast<int64_t>(bytes.size()));
  }

  // What was written is the header, the 80th byte of each whole card an LF
  // for the text form, and nothing for a measure.
  std::string wanted;
  if (action == CardAction::write) wanted = expected.header;
  if (action == CardAction::write_as_line) {
    wanted = expected.header;
    for (size_t at = 0; at + CARD_SIZE <= wanted.size(); at += CARD_SIZE) wanted[at + CARD_SIZE - 1] = '\n';
  }
  FUZZ_CHECK(output_file.content() == wanted);
  return 0;
}

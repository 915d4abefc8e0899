// The header scanner over arbitrary bytes, against a plain model of the
// extent: cards from the start position until the end of the block that
// holds the first card whose keyword field is END and blanks (any case; a
// short last piece as far as it goes, at least the three letters), never
// more than ten blocks, or until the source ends.
//
// Input: byte 0 picks the card action (low two bits) and the start offset
// in cards (the other bits); the rest is the source.
#include <algorithm>
#include <cstring>
#include <string>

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

bool is_end(std::string_view piece) {
  if (piece.size() < 3) return false;
  std::string field(piece.substr(0, 8));
  for (char& c : field) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return field == std::string("END     ").substr(0, field.size());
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
    if (is_end(piece)) e.limit = (at / BLOCK_SIZE + 1) * BLOCK_SIZE;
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

  // What was written is the header; for the text form each whole card is a
  // line of its 79 first bytes, or all 80 when the 80th is printable and
  // not blank, and an LF; nothing for a measure.
  std::string wanted;
  if (action == CardAction::write) wanted = expected.header;
  if (action == CardAction::write_as_line) {
    for (size_t at = 0; at < expected.header.size(); at += CARD_SIZE) {
      std::string piece = expected.header.substr(at, CARD_SIZE);
      if (piece.size() == CARD_SIZE) {
        if (piece.back() < 0x21 || piece.back() > 0x7E) piece.pop_back();
        piece += '\n';
      }
      wanted += piece;
    }
  }
  FUZZ_CHECK(output_file.content() == wanted);
  return 0;
}

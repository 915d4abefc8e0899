// The header scanner over arbitrary bytes, against a plain model of the
// extent: cards from the start position until the end of the block that
// holds the first card whose keyword field is END and blanks (any case; a
// short last piece as far as it goes, at least the three letters), or
// until the source ends; nothing past that block is read.
//
// Input: byte 0 picks the card action (low two bits) and the start offset
// in cards (the other bits); the rest is the source.
#include <algorithm>
#include <string>

#include "files/stream.h"
#include "fits/header_scanner.h"
#include "fuzz_support.h"

namespace {

struct ExpectedScan {
  size_t count = 0;
  size_t extent = 0;
  bool found_end = false;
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
  while (at < source.size() && !(e.found_end && at >= e.extent)) {
    std::string_view piece = source.substr(at, CARD_SIZE);
    if (!e.found_end && is_end(piece)) {
      e.found_end = true;
      e.extent = (at / BLOCK_SIZE + 1) * BLOCK_SIZE;
    }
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
  // The extent, when there is one, is a whole number of blocks.
  FUZZ_CHECK(scan.found_end == expected.found_end);
  FUZZ_CHECK(scan.extent == expected.extent);
  FUZZ_CHECK(scan.count == expected.count);
  if (scan.found_end) {
    FUZZ_CHECK(scan.extent % BLOCK_SIZE == 0 && scan.extent >= BLOCK_SIZE);
    FUZZ_CHECK(scan.count <= scan.extent);
  }
  // Every byte read was counted: the source stands right after the header,
  // or at its end.
  FUZZ_CHECK(source.position() == static_cast<int64_t>(start + scan.count));
  FUZZ_CHECK(scan.complete() || start + scan.count == bytes.size());

  // What was written is the header; for the text form each whole card is a
  // line of its 79 first bytes, or all 80 when the 80th is not a blank, LF
  // or 0x1A, and an LF; nothing for a measure.
  std::string wanted;
  if (action == CardAction::write) wanted = expected.header;
  if (action == CardAction::write_as_line) {
    for (size_t at = 0; at < expected.header.size(); at += CARD_SIZE) {
      std::string piece = expected.header.substr(at, CARD_SIZE);
      if (piece.size() == CARD_SIZE) {
        if (piece.back() == ' ' || piece.back() == '\n' || piece.back() == '\x1a') piece.pop_back();
        piece += '\n';
      }
      wanted += piece;
    }
  }
  FUZZ_CHECK(output_file.content() == wanted);
  return 0;
}

#include "fits/header_scanner.h"

#include "files/stream.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_end_card(const Card& card, size_t length) {
  return length >= 3 && upper(card[0]) == 'E' && upper(card[1]) == 'N' && upper(card[2]) == 'D';
}

}  // namespace

HeaderScan scan_header(Stream& source, CardAction action, Stream* output) {
  HeaderScan scan;
  for (;;) {
    scan.card_length = source.read(scan.card.data(), CARD_SIZE);
    if (scan.card_length == 0) {
      scan.read_failed = source.read_failed();
      return scan;
    }
    if (scan.count >= scan.limit) {
      scan.stopped_at_limit = true;
      return scan;
    }
    // A short last piece is a piece of just that many bytes.
    if (action == CardAction::write_as_line && scan.card_length == CARD_SIZE) {
      scan.card[CARD_SIZE - 1] = '\n';
    }
    if (is_end_card(scan.card, scan.card_length)) {
      scan.limit = scan.count - (scan.count % BLOCK_SIZE) + BLOCK_SIZE;
    }
    if (action != CardAction::measure && output != nullptr && !scan.write_failed) {
      scan.write_failed = !output->write(scan.card.data(), scan.card_length);
    }
    scan.count += scan.card_length;
    if (scan.card_length < CARD_SIZE) {
      scan.read_failed = source.read_failed();
      return scan;
    }
  }
}

#include "fits/header_scanner.h"

#include "files/stream.h"
#include "fits/card_value.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The byte that makes a card's line in the text form hold all 80 columns:
// a printable one that a blank-padded line would not give back.
bool keeps_column_80(char c) { return c >= 0x21 && c <= 0x7E; }

}  // namespace

bool is_end_card(const char* card, size_t length) {
  if (length < 3) return false;
  if (upper(card[0]) != 'E' || upper(card[1]) != 'N' || upper(card[2]) != 'D') return false;
  // Keywords such as ENDTIME or END_DATE begin with the same letters; only a
  // keyword field that is END and blanks ends the header.
  for (size_t i = 3; i < KEYWORD_SIZE && i < length; ++i) {
    if (card[i] != ' ') return false;
  }
  return true;
}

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
    if (is_end_card(scan.card.data(), scan.card_length)) {
      scan.limit = scan.count - (scan.count % BLOCK_SIZE) + BLOCK_SIZE;
    }
    if (action != CardAction::measure && output != nullptr && !scan.write_failed) {
      size_t length = scan.card_length;
      bool line_end = false;
      // A short last piece is a piece of just that many bytes, in either form.
      if (action == CardAction::write_as_line && length == CARD_SIZE) {
        line_end = true;
        if (!keeps_column_80(scan.card[CARD_SIZE - 1])) --length;
      }
      scan.write_failed =
          !output->write(scan.card.data(), length) || (line_end && !output->write("\n", 1));
    }
    scan.count += scan.card_length;
    if (scan.card_length < CARD_SIZE) {
      scan.read_failed = source.read_failed();
      return scan;
    }
  }
}

HeaderLookup find_logical_true(Stream& source, std::string_view keyword) {
  HeaderLookup lookup;
  Card card;
  for (size_t count = 0; count < MAX_HEADER_BYTES; count += CARD_SIZE) {
    const size_t length = source.read(card.data(), CARD_SIZE);
    if (length == 0) {
      lookup.read_failed = source.read_failed();
      return lookup;
    }
    if (is_logical_true(card.data(), length, keyword)) {
      lookup.found = true;
      return lookup;
    }
    if (is_end_card(card.data(), length)) return lookup;
    if (length < CARD_SIZE) {
      lookup.read_failed = source.read_failed();
      return lookup;
    }
  }
  return lookup;
}

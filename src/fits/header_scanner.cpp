#include "fits/header_scanner.h"

#include "files/stream.h"
#include "fits/card_value.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The byte that makes a card's line in the text form hold all 80 columns:
// any byte that a blank-padded line would not give back, so that the text
// of any header comes back as the header. Not a line feed, which would end
// the line early, nor 0x1A, which ends a DOS text: those are left out, as a
// blank is.
bool keeps_column_80(char c) { return c != ' ' && c != '\n' && c != '\x1a'; }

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

HeaderScan scan_header(Stream& source, CardAction action, Stream* output, CardVisitor* visitor) {
  HeaderScan scan;
  Card card;
  while (!scan.found_end || scan.count < scan.extent) {
    const size_t length = source.read(card.data(), CARD_SIZE);
    if (length == 0) {
      scan.read_failed = source.read_failed();
      return scan;
    }
    if (visitor && !scan.found_end &&
        !visitor->card(card.data(), length, static_cast<size_t>(scan.count / CARD_SIZE))) {
      scan.stopped = true;
      return scan;
    }
    // A later END card in the same block gives the same extent; one in a
    // later block is past the header and never read.
    if (!scan.found_end && is_end_card(card.data(), length)) {
      scan.found_end = true;
      scan.extent = scan.count - (scan.count % BLOCK_SIZE) + BLOCK_SIZE;
    }
    if (action != CardAction::measure && output != nullptr && !scan.write_failed) {
      size_t written = length;
      bool line_end = false;
      // A short last piece is a piece of just that many bytes, in either form.
      if (action == CardAction::write_as_line && length == CARD_SIZE) {
        line_end = true;
        if (!keeps_column_80(card[CARD_SIZE - 1])) --written;
      }
      scan.write_failed =
          !output->write(card.data(), written) || (line_end && !output->write("\n", 1));
    }
    scan.count += length;
    if (length < CARD_SIZE) {
      scan.read_failed = source.read_failed();
      return scan;
    }
  }
  return scan;
}

HeaderLookup find_logical_true(Stream& source, std::string_view keyword) {
  HeaderLookup lookup;
  Card card;
  for (;;) {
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
}

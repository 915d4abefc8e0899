#pragma once
#include <cstddef>

#include "fits/card.h"

class Stream;

// What happens to each card of the header on the way.
enum class CardAction {
  measure,          // nothing: the extent is only measured
  write,            // the card is written unchanged
  write_as_line,    // the card's 80th byte becomes LF, then it is written
};

struct HeaderScan {
  size_t count = 0;  // bytes processed: the cards taken as header
  size_t limit = MAX_HEADER_BYTES;  // the header extent
  bool stopped_at_limit = false;  // a card was read past the extent
  Card card{};  // the last card read, processed or not
  size_t card_length = 0;  // bytes of it that the last read delivered
  bool read_failed = false;
  bool write_failed = false;
};

// Reads the header at the source's position card by card, up to the end of
// the block that holds the "END" card (letters in any case), and never more
// than ten blocks. When it stops at the extent the source is one card past
// it and that card is in `card`.
HeaderScan scan_header(Stream& source, CardAction action, Stream* output = nullptr);

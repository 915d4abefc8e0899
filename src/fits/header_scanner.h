#pragma once
#include <cstddef>
#include <string_view>

#include "fits/card.h"

class Stream;

// What happens to each card of the header on the way.
enum class CardAction {
  measure,  // nothing: the extent is only measured
  write,    // the card is written unchanged
  // The card is written as a line of the text form: its first 79 columns,
  // or all 80 when the 80th is printable and not blank, then LF. Libraries
  // put the closing quote of a long string in column 80.
  write_as_line,
};

struct HeaderScan {
  size_t count = 0;                 // bytes processed: the cards taken as header
  size_t limit = MAX_HEADER_BYTES;  // the header extent
  bool stopped_at_limit = false;    // a card was read past the extent
  Card card{};                      // the last card read, processed or not
  size_t card_length = 0;           // bytes of it that the last read delivered
  bool read_failed = false;
  bool write_failed = false;
};

// Whether a card, or a short last piece of `length` bytes, is the END card:
// its keyword field (up to its end, if shorter) is END and blanks, the
// letters in any case, and it holds at least the three letters.
bool is_end_card(const char* card, size_t length);

// Reads the header at the source's position card by card, up to the end of
// the block that holds the END card, and never more than ten blocks. When
// it stops at the extent the source is one card past it and that card is
// in `card`.
HeaderScan scan_header(Stream& source, CardAction action, Stream* output = nullptr);

struct HeaderLookup {
  bool found = false;
  bool read_failed = false;
};

// Reads the header at the source's position card by card, through its END
// card and never more than ten blocks, for a card with the keyword and the
// logical value T. The source is left where the lookup stopped.
HeaderLookup find_logical_true(Stream& source, std::string_view keyword);

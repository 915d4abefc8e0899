#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fits/card.h"

class Stream;

// What happens to each card of the header on the way.
enum class CardAction {
  measure,  // nothing: the extent is only measured
  write,    // the card is written unchanged
  // The card is written as a line of the text form: its first 79 columns,
  // or all 80 when the 80th is not a blank (nor LF or 0x1A), then LF.
  // Libraries put the closing quote of a long string in column 80.
  write_as_line,
};

// What one scan of a header found. Offsets count from where the scan began.
struct HeaderScan {
  uint64_t count = 0;      // bytes read and taken as header (a short last piece included)
  uint64_t extent = 0;     // the end of the block that holds the END card; 0 without one
  bool found_end = false;  // an END card was read
  bool read_failed = false;
  bool write_failed = false;
  bool stopped = false;  // the visitor stopped it

  // The header and its padding were read to the end of END's block: the
  // source stands at the first byte after the header.
  bool complete() const { return found_end && count == extent; }
};

// Whether a card, or a short last piece of `length` bytes, is the END card:
// its keyword field (up to its end, if shorter) is END and blanks, the
// letters in any case, and it holds at least the three letters.
bool is_end_card(const char* card, size_t length);

// Sees each card of a scan as it is read, up to and with the END card (not
// the padding after it); returning false stops the scan there, as a caller
// does that finds the cards are no header.
class CardVisitor {
 public:
  virtual ~CardVisitor() = default;
  // `index` counts the cards from the scan's start.
  virtual bool card(const char* card, size_t length, size_t index) = 0;
};

// Reads the header at the source's position card by card, whatever its
// length, up to the end of the block that holds the END card, and reads
// nothing past it: a complete scan leaves the source at the first byte
// after the header. Without an END card it reads to the end of the source.
// Nothing of the header is kept but the card in hand, so a header of any
// size is read in the stream's own memory.
// A visitor sees the cards on the way.
HeaderScan scan_header(Stream& source, CardAction action, Stream* output = nullptr,
                       CardVisitor* visitor = nullptr);

struct HeaderLookup {
  bool found = false;
  bool read_failed = false;
};

// Reads the header at the source's position card by card, through its END
// card (or to the end of the source), for a card with the keyword and the
// logical value T. The source is left where the lookup stopped.
HeaderLookup find_logical_true(Stream& source, std::string_view keyword);

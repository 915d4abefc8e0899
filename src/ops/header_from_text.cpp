// Choice 11: a header text, one card per line and possibly edited, back into
// a .HDR of whole blocks.
#include <array>

#include "files/output_name.h"
#include "fits/card.h"
#include "fits/header_scanner.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

// Turns lines into cards: the first 80 characters of each, blank-padded, so
// that a shorter line has a blank in the 80th place. Editors drop trailing
// blanks, so line ends, not 80-byte pieces, mark the cards.
//
// The text form of a header holds the blank cards that pad its END card's
// block. Kept as cards, they would push the header past END's block when a
// card is added; so blank lines after the END line are held back, written
// only when a line that is not blank follows, and dropped at the end, where
// the padding to the block is made anew.
class CardWriter {
 public:
  explicit CardWriter(Stream& output) : output_(output) { clear(); }

  bool take(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') {
        if (!end_line()) return false;
        continue;
      }
      in_line_ = true;
      if (column_ < CARD_SIZE) card_[column_++] = bytes[i];
    }
    return true;
  }

  // Keeps a last line without a line end, then pads with blank cards to the
  // end of the block.
  bool finish() {
    if (in_line_ && !end_line()) return false;
    while (count_ % BLOCK_SIZE != 0) {
      if (!write(blank_card())) return false;
    }
    return true;
  }

 private:
  static Card blank_card() {
    Card blank;
    blank.fill(' ');
    return blank;
  }
  void clear() {
    card_ = blank_card();
    column_ = 0;
    in_line_ = false;
  }
  bool end_line() {
    if (after_end_ && card_ == blank_card()) {
      ++held_blank_cards_;
      clear();
      return true;
    }
    if (is_end_card(card_.data(), card_.size())) after_end_ = true;
    for (; held_blank_cards_ > 0; --held_blank_cards_) {
      if (!write(blank_card())) return false;
    }
    const bool ok = write(card_);
    clear();
    return ok;
  }
  bool write(const Card& card) {
    count_ += CARD_SIZE;
    return output_.write(card.data(), card.size());
  }

  Stream& output_;
  Card card_;
  size_t column_ = 0;
  bool in_line_ = false;
  size_t count_ = 0;
  bool after_end_ = false;
  size_t held_blank_cards_ = 0;
};

}  // namespace

void hdr_from_txt(Session& session) {
  std::string name = ask_name(session, "Enter file name (i.e. a:spect008.txt): ");
  Stream source;
  if (!open_source(session, source, name, StreamMode::read_text)) return;
  std::string output_name = name;
  derive_output_name(output_name, "hdr");
  const std::string path = ask_output_path(
      session, "\nEnter PATH name for output *.HDR file name (i.e. c:): ", output_name);

  Stream output;
  if (!open_output(session, output, path, output_name, StreamMode::write_text, {&source})) return;
  CardWriter cards(output);
  std::array<char, 4096> buffer;
  bool written = true;
  size_t n;
  while (written && (n = source.read(buffer.data(), buffer.size())) > 0) {
    written = cards.take(buffer.data(), n);
  }
  if (written && source.read_failed()) {
    output.discard();
    report_cant_read(session, name);
    return;
  }
  if (!written || !cards.finish()) {
    output.discard();
    report_cant_write(session, output_name);
    return;
  }
  finish_output(session, output, output_name, path);
}

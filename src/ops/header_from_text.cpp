// Choice 11: a header text, one card per line and possibly edited, back into
// a .HDR of whole blocks.
#include <array>
#include <string>
#include <string_view>

#include "files/output_name.h"
#include "fits/card.h"
#include "fits/header_scanner.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

// Turns lines into cards: the first 80 characters of each, blank-padded, so
// that a shorter line has a blank in the 80th place. Editors drop trailing
// blanks, so line ends, not 80-byte pieces, mark the cards: line N is card
// N.
//
// A text that would make no valid header is refused, at the first line
// that shows it: a line with more than 80 characters (blanks past the 80th
// aside, which an editor may leave), a text without an END line, and a line
// that is not blank past the block that holds END, where it would stand in
// place of the data. The text form of a header holds the blank cards that
// pad END's block; kept as cards, they would push the header past that
// block when a card is added. So blank lines after the END line are held
// back, written only when a line that is not blank follows (within the
// block, where it stays), and dropped at the end, where the padding to the
// block is made anew.
class CardWriter {
 public:
  enum class Result { taken, write_failed, refused };

  CardWriter(Stream& output, std::string_view source_name)
      : output_(output), source_name_(source_name) {
    clear();
  }

  Result take(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') {
        const Result result = end_line();
        if (result != Result::taken) return result;
        continue;
      }
      in_line_ = true;
      if (column_ < CARD_SIZE) {
        card_[column_++] = bytes[i];
      } else if (bytes[i] != ' ') {
        overlong_ = true;
      }
    }
    return Result::taken;
  }

  // Keeps a last line without a line end, then pads with blank cards to the
  // end of the block.
  Result finish() {
    if (in_line_) {
      const Result result = end_line();
      if (result != Result::taken) return result;
    }
    if (end_block_ == 0) return refuse("There is no END line in " + std::string(source_name_));
    while (cards_ % CARDS_PER_BLOCK != 0) {
      if (!write(blank_card())) return Result::write_failed;
    }
    return Result::taken;
  }

  // What was wrong with the text, when it was refused.
  const std::string& refusal() const { return refusal_; }

 private:
  static constexpr size_t CARDS_PER_BLOCK = BLOCK_SIZE / CARD_SIZE;

  static Card blank_card() {
    Card blank;
    blank.fill(' ');
    return blank;
  }
  void clear() {
    card_ = blank_card();
    column_ = 0;
    in_line_ = false;
    overlong_ = false;
  }
  Result refuse(std::string message) {
    refusal_ = std::move(message);
    return Result::refused;
  }
  std::string line_said(std::string_view what) const {
    return "Line " + std::to_string(lines_) + " of " + std::string(source_name_) + " is " +
           std::string(what);
  }
  Result end_line() {
    ++lines_;
    if (overlong_) return refuse(line_said("longer than 80 characters"));
    const bool blank = card_ == blank_card();
    if (end_block_ > 0) {
      if (blank) {
        ++held_blank_cards_;
        clear();
        return Result::taken;
      }
      if (lines_ > end_block_) return refuse(line_said("past the END card's block"));
    } else if (is_end_card(card_.data(), card_.size())) {
      end_block_ = (lines_ - 1) / CARDS_PER_BLOCK * CARDS_PER_BLOCK + CARDS_PER_BLOCK;
    }
    for (; held_blank_cards_ > 0; --held_blank_cards_) {
      if (!write(blank_card())) return Result::write_failed;
    }
    const bool written = write(card_);
    clear();
    return written ? Result::taken : Result::write_failed;
  }
  bool write(const Card& card) {
    ++cards_;
    return output_.write(card.data(), card.size());
  }

  Stream& output_;
  std::string_view source_name_;
  Card card_;
  size_t column_ = 0;
  bool in_line_ = false;
  bool overlong_ = false;  // a character that is not blank past the 80th
  size_t lines_ = 0;       // lines ended so far
  size_t cards_ = 0;       // cards written
  size_t end_block_ = 0;   // lines up to the end of END's block; 0 before END
  size_t held_blank_cards_ = 0;
  std::string refusal_;
};

}  // namespace

void hdr_from_txt(Session& session) {
  std::string name = ask_name(session, "Enter file name (i.e. a:spect008.txt): ");
  Stream source;
  if (!open_source(session, source, name, StreamMode::read_text)) return;
  const std::string output_name = output_name_for(session, name, "hdr");
  const std::string path = ask_output_path(
      session, "\nEnter PATH name for output *.HDR file name (i.e. c:): ", output_name);

  Stream output;
  if (!open_output(session, output, path, output_name, StreamMode::write_text, {&source})) return;
  CardWriter cards(output, name);
  std::array<char, 4096> buffer;
  CardWriter::Result result = CardWriter::Result::taken;
  size_t n;
  while (result == CardWriter::Result::taken &&
         (n = source.read(buffer.data(), buffer.size())) > 0) {
    result = cards.take(buffer.data(), n);
  }
  if (result == CardWriter::Result::taken && source.read_failed()) {
    output.discard();
    report_cant_read(session, name, read_reason(source));
    return;
  }
  if (result == CardWriter::Result::taken) result = cards.finish();
  switch (result) {
    case CardWriter::Result::taken:
      finish_output(session, output, output_name, path);
      return;
    case CardWriter::Result::refused:
      output.discard();
      report_refused(session, cards.refusal());
      return;
    case CardWriter::Result::write_failed:
      output.discard();
      report_cant_write(session, output_name);
      return;
  }
}

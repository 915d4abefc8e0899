// Choice 11: a header text, one card per line and possibly edited, back into
// a .HDR of whole blocks.
#include <array>

#include "files/output_name.h"
#include "fits/card.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

constexpr size_t TEXT_COLUMNS = CARD_SIZE - 1;

// Turns lines into cards: the first 79 characters of each, blank-padded,
// with a blank in the 80th place. Editors drop trailing blanks, so line
// ends, not 80-byte pieces, mark the cards.
class CardWriter {
 public:
  explicit CardWriter(Stream& output) : output_(output) { clear(); }

  bool take(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') {
        if (!emit()) return false;
        continue;
      }
      in_line_ = true;
      if (column_ < TEXT_COLUMNS) card_[column_++] = bytes[i];
    }
    return true;
  }

  // Keeps a last line without a line end, then pads with blank cards to the
  // end of the block.
  bool finish() {
    if (in_line_ && !emit()) return false;
    while (count_ % BLOCK_SIZE != 0) {
      if (!emit()) return false;
    }
    return true;
  }

 private:
  void clear() {
    card_.fill(' ');
    column_ = 0;
    in_line_ = false;
  }
  bool emit() {
    bool ok = output_.write(card_.data(), card_.size());
    count_ += CARD_SIZE;
    clear();
    return ok;
  }

  Stream& output_;
  Card card_;
  size_t column_ = 0;
  bool in_line_ = false;
  size_t count_ = 0;
};

}  // namespace

void hdr_from_txt(Session& session) {
  std::string name = ask_name(session, "Enter file name (i.e. a:spect008.txt): ");
  Stream source;
  if (!open_source(session, source, name, StreamMode::read_text)) return;
  std::string output_name = name;
  derive_output_name(output_name, "hdr");
  const std::string path = ask_output_dir(
      session.dialogue, "\nEnter PATH name for output *.HDR file name (i.e. c:): ", output_name);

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
  finish_output(session, output, output_name);
}

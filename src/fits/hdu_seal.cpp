/*
 * Checks an HDU's checksum cards against sums of its bytes, and rewrites them in a header held in
 * memory. For a check, the header and the data are summed apart, and the states compare those sums
 * with the cards. For sealing, the cards are found by their index in the header and overwritten in
 * place, DATASUM before CHECKSUM, since the second covers the first.
 */
#include "fits/hdu_seal.h"

#include <algorithm>

#include "files/stream.h"
#include "fits/card.h"
#include "fits/checksum.h"
#include "fits/keyword_value.h"
#include "fits/summing_reader.h"

namespace {

constexpr size_t VALUE_COLUMN = 10;  // where a fixed-format value begins, 0-based

}  // namespace

const char* seal_state_name(SealState state) {
  switch (state) {
    case SealState::absent:
      return "absent";
    case SealState::ok:
      return "ok";
    case SealState::bad:
      return "bad";
  }
  return "bad";
}

// The pointers lead into `hdu.kept`, so the Hdu must outlive the seal and its kept cards must not
// change meanwhile.
HduSeal seal_of(const Hdu& hdu) { return {hdu.find("CHECKSUM"), hdu.find("DATASUM")}; }

std::optional<uint32_t> datasum_value(const KeptKeyword& datasum) {
  if (datasum.value.kind != KeywordValue::Kind::string) return std::nullopt;
  const std::string& text = datasum.value.text;
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return std::nullopt;
  uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    // Checked at each digit, so the 64-bit value can't overflow however long the text: 4294967295
    // passes, 4294967296 does not.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return static_cast<uint32_t>(value);
}

SealState datasum_state(const HduSeal& seal, uint32_t data_sum) {
  if (!seal.datasum) return SealState::absent;
  const std::optional<uint32_t> stored = datasum_value(*seal.datasum);
  return stored && *stored == data_sum ? SealState::ok : SealState::bad;
}

SealState checksum_state(const HduSeal& seal, uint32_t hdu_sum) {
  if (!seal.checksum) return SealState::absent;
  // The card's own text is not looked at: its bytes are already part of the sum, which must cover
  // header and data.
  return hdu_sum == 0xFFFFFFFFu ? SealState::ok : SealState::bad;
}

bool sum_hdu(SummingReader& reader, const Hdu& hdu, HduSums& sums) {
  Stream& source = reader.source();
  return source.seek(hdu.header_offset) && reader.sum(hdu.header_length, sums.header) &&
         source.seek(hdu.data_offset) && reader.sum(hdu.data_length, sums.data);
}

bool set_string_value(std::string& header, size_t card_index, const std::string& value) {
  if ((card_index + 1) * CARD_SIZE > header.size()) return false;
  char* card = header.data() + card_index * CARD_SIZE;
  if (card[KEYWORD_SIZE] != '=' || card[KEYWORD_SIZE + 1] != ' ') return false;
  std::string quoted = "'";
  // A quote inside a FITS string is written twice.
  for (char c : value) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  quoted += '\'';
  // Where the old value ends: after its closing quote, or at its comment.
  size_t end = VALUE_COLUMN;
  while (end < CARD_SIZE && card[end] == ' ') ++end;
  // A quoted value is skipped whole, so that a slash inside it is not taken for the start of the
  // comment.
  if (end < CARD_SIZE && card[end] == '\'') {
    for (++end; end < CARD_SIZE; ++end) {
      if (card[end] != '\'') continue;
      // Two quotes in a row are one quote of the text, not its end.
      if (end + 1 < CARD_SIZE && card[end + 1] == '\'') {
        ++end;
        continue;
      }
      ++end;
      break;
    }
  }
  size_t comment = end;
  while (comment < CARD_SIZE && card[comment] != '/') ++comment;
  if (VALUE_COLUMN + quoted.size() > CARD_SIZE) return false;
  std::string rest(card + comment, CARD_SIZE - comment);  // the comment, if any
  std::string field = quoted;
  // The comment stays in its column when the value leaves a blank before it.
  const size_t room = comment - VALUE_COLUMN;
  // With the comment at offset 30 there is room for 20 characters: a quoted checksum of 18 is
  // padded by two blanks and the comment does not move.
  if (field.size() <= room) {
    field.resize(room, ' ');
  } else if (!rest.empty()) {
    field += ' ';
  }
  field += rest;
  // Brings the field to exactly 70 characters, so the copy can't reach the next card; a comment
  // pushed past the end is cut.
  field.resize(CARD_SIZE - VALUE_COLUMN, ' ');
  std::copy(field.begin(), field.end(), card + VALUE_COLUMN);
  return true;
}

bool seal_header(std::string& header, const HduSeal& seal, uint32_t data_sum, bool write_datasum) {
  // DATASUM goes first: its digits are header bytes that the CHECKSUM sum below must include.
  if (write_datasum && seal.datasum &&
      !set_string_value(header, seal.datasum->card_index, std::to_string(data_sum))) {
    return false;
  }
  if (!seal.checksum) return true;
  // The sum must be taken with zeros in place, because the encoded characters are offsets from
  // '0'. The string's text starts at byte 11 of the card, the last byte of a word, which is why
  // the encoding is rotated by one.
  if (!set_string_value(header, seal.checksum->card_index, ZERO_CHECKSUM)) return false;
  const uint32_t with_zeros = add_sums(sum_of(header.data(), header.size()), data_sum);
  return set_string_value(header, seal.checksum->card_index, checksum_value(with_zeros));
}

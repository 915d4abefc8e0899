#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fits/hdu.h"

class SummingReader;

// The checksum cards of one HDU, and how its bytes answer them. ZHECKSUM
// and ZDATASUM of a tile-compressed image speak of the image before
// compression, so they are neither checked nor changed here.

enum class SealState { absent, ok, bad };
const char* seal_state_name(SealState state);  // "absent", "ok", "bad"

struct HduSeal {
  const KeptKeyword* checksum = nullptr;  // the CHECKSUM card, when the header has one
  const KeptKeyword* datasum = nullptr;   // the DATASUM card
  bool any() const { return checksum != nullptr || datasum != nullptr; }
};
HduSeal seal_of(const Hdu& hdu);

// DATASUM's value as a number: an unsigned decimal of 32 bits, between
// quotes (blanks around the digits allowed); none when it is not one.
std::optional<uint32_t> datasum_value(const KeptKeyword& datasum);

// A stored DATASUM against the data's sum, and a CHECKSUM against the whole
// HDU's: sealed, an HDU sums to all ones.
SealState datasum_state(const HduSeal& seal, uint32_t data_sum);
SealState checksum_state(const HduSeal& seal, uint32_t hdu_sum);

struct HduSums {
  uint32_t header = 0;  // the header's blocks as they stand
  uint32_t data = 0;    // the data area, padding included
};

// Reads one HDU of the reader's source, header and data area, and sums
// them; read and summed by two threads at once. False when a move or
// a read fails or the file ends first (errno tells a failed one, 0 at the
// end of the file).
bool sum_hdu(SummingReader& reader, const Hdu& hdu, HduSums& sums);

// Sets the value of the card at `card_index` of `header` (whole cards)
// to `value`, written as a FITS string from column 11, the comment kept
// where it stands when there is room before it, else moved right after the
// value. False when the card holds no value indicator.
bool set_string_value(std::string& header, size_t card_index, const std::string& value);

// Seals a header: its CHECKSUM card (when it has one) gets the value that
// makes the HDU sum to all ones, given its data's sum; with
// `write_datasum`, its DATASUM card (when it has one) first gets the data's
// sum. False when a card can't take its value.
bool seal_header(std::string& header, const HduSeal& seal, uint32_t data_sum, bool write_datasum);

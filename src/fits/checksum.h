#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The FITS checksum convention. An HDU's sum is the 32-bit ones'-complement
// sum of its blocks read as big-endian 32-bit words: a carry out of the top
// bit is added back at the bottom. DATASUM holds the data area's sum as a
// decimal string; CHECKSUM holds 16 characters chosen so that the whole HDU,
// header and data, sums to all ones.

// The ones'-complement sum of two sums.
uint32_t add_sums(uint32_t a, uint32_t b);

// Sums bytes handed over in pieces of any size, as one run of words: a word
// split between two pieces is summed whole.
class WordSum {
 public:
  void add(const void* data, size_t n);
  // The sum so far; bytes of a last, incomplete word count as that word
  // with zeros after them.
  uint32_t value() const;

 private:
  uint64_t total_ = 0;  // words added up, carries folded in by value()
  uint32_t partial_ = 0;
  unsigned partial_bytes_ = 0;
};

// The ones'-complement sum of `n` bytes (a multiple of four in a FITS file).
uint32_t sum_of(const void* data, size_t n);

// The sum of the whole words of `n` bytes, added in vector lanes of
// `lane_bytes`: 16, or 32 where this build and this processor have them
// (false where they don't). The other sums take the widest there are; this
// lets each be checked.
bool sum_in_lanes(const void* data, size_t n, size_t lane_bytes, uint32_t& sum);

// The 16 characters that stand for `value`: each byte split into four
// near-equal quarters offset from '0', nudged in pairs off the punctuation
// between the digits and the letters, then rotated one place right.
std::string encode_sum(uint32_t value);

// The CHECKSUM value for an HDU whose blocks sum to `sum` while its
// CHECKSUM card holds the sixteen zeros below.
std::string checksum_value(uint32_t sum);

inline constexpr const char* ZERO_CHECKSUM = "0000000000000000";

#include "fits/checksum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

uint32_t fold(uint64_t total) {
  while (total >> 32) total = (total & 0xFFFFFFFFu) + (total >> 32);
  return static_cast<uint32_t>(total);
}

uint32_t big_endian_word(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Adds the whole words of [p, p + n). The sum of the words is the sum of
// their bytes, each weighted by its place in its word: so the bytes of each
// place are added up apart, sixteen at a time in vector lanes of 16 bits
// (bytes of even and odd places apart), and the lanes are spilled into 64
// bits before they can overflow. This runs several times faster than
// adding words one by one, and summing is never what holds a copy back.
using Lanes = uint64_t __attribute__((vector_size(16)));

uint64_t add_words_one_by_one(const unsigned char* p, size_t n) {
  uint64_t total = 0;
  for (size_t i = 0; i + 4 <= n; i += 4) total += big_endian_word(p + i);
  return total;
}

uint64_t add_words(const unsigned char* p, size_t n) {
  // The lanes are read as a little-endian host loads them.
  if constexpr (std::endian::native != std::endian::little) return add_words_one_by_one(p, n);
  constexpr uint64_t BYTES = 0x00FF00FF00FF00FFull;
  // Bytes at each place in a word (0: the most significant), summed.
  uint64_t place[4] = {0, 0, 0, 0};
  auto spill = [&place](Lanes even, Lanes odd) {
    for (int half = 0; half < 2; ++half) {
      // In a little-endian load of eight bytes, lane j of `even` holds byte
      // 2j, of `odd` byte 2j + 1; byte b is at place b % 4 of its word.
      for (int lane = 0; lane < 4; ++lane) {
        const int shift = 16 * lane;
        place[(2 * lane) % 4] += (even[half] >> shift) & 0xFFFF;
        place[(2 * lane + 1) % 4] += (odd[half] >> shift) & 0xFFFF;
      }
    }
  };
  size_t i = 0;
  while (i + 16 <= n) {
    Lanes even = {0, 0}, odd = {0, 0};
    // 255 additions of bytes fit a lane of 16 bits.
    const size_t stop = std::min(n - n % 16, i + 255 * 16);
    for (; i < stop; i += 16) {
      Lanes v;
      std::memcpy(&v, p + i, sizeof v);
      even += v & BYTES;
      odd += (v >> 8) & BYTES;
    }
    spill(even, odd);
  }
  return (place[0] << 24) + (place[1] << 16) + (place[2] << 8) + place[3] +
         add_words_one_by_one(p + i, n - i);
}

}  // namespace

uint32_t add_sums(uint32_t a, uint32_t b) { return fold(uint64_t{a} + b); }

void WordSum::add(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Complete a word begun by the previous piece.
  while (partial_bytes_ != 0 && n != 0) {
    partial_ |= uint32_t{*p} << (24 - 8 * partial_bytes_);
    ++p;
    --n;
    if (++partial_bytes_ == 4) {
      total_ = uint64_t{fold(total_)} + partial_;
      partial_ = 0;
      partial_bytes_ = 0;
    }
  }
  const size_t whole = n - n % 4;
  // Pieces of at most 1 GiB, so that no place's byte total can overflow.
  for (size_t at = 0; at < whole;) {
    const size_t piece = std::min(whole - at, size_t{1} << 30);
    total_ = uint64_t{fold(total_)} + fold(add_words(p + at, piece));
    at += piece;
  }
  for (size_t i = whole; i < n; ++i) {
    partial_ |= uint32_t{p[i]} << (24 - 8 * partial_bytes_);
    ++partial_bytes_;
  }
}

uint32_t WordSum::value() const { return fold(uint64_t{fold(total_)} + partial_); }

uint32_t sum_of(const void* data, size_t n) {
  WordSum sum;
  sum.add(data, n);
  return sum.value();
}

std::string encode_sum(uint32_t value) {
  // The punctuation between '9' and 'A' and between 'Z' and 'a'.
  static constexpr std::array<int, 13> EXCLUDED = {0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40,
                                                   0x5b, 0x5c, 0x5d, 0x5e, 0x5f, 0x60};
  char interleaved[16];
  for (int i = 0; i < 4; ++i) {
    const int byte = static_cast<int>((value >> (24 - 8 * i)) & 0xFF);
    const int quotient = byte / 4 + '0';
    std::array<int, 4> quarter = {quotient + byte % 4, quotient, quotient, quotient};
    // Moving one up and its partner one down keeps the pair's total, so
    // the decoded sum is the same.
    for (bool moved = true; moved;) {
      moved = false;
      for (int excluded : EXCLUDED) {
        for (int j = 0; j < 4; j += 2) {
          if (quarter[j] == excluded || quarter[j + 1] == excluded) {
            ++quarter[j];
            --quarter[j + 1];
            moved = true;
          }
        }
      }
    }
    for (int j = 0; j < 4; ++j) interleaved[4 * j + i] = static_cast<char>(quarter[j]);
  }
  std::string encoded(16, ' ');
  for (int i = 0; i < 16; ++i) encoded[i] = interleaved[(i + 15) % 16];
  return encoded;
}

std::string checksum_value(uint32_t sum) { return encode_sum(~sum); }

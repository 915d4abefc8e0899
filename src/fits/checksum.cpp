#include "fits/checksum.h"

#include <array>

namespace {

uint32_t fold(uint64_t total) {
  while (total >> 32) total = (total & 0xFFFFFFFFu) + (total >> 32);
  return static_cast<uint32_t>(total);
}

uint32_t big_endian_word(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Adds the whole words of [p, p + n). Four accumulators of 64 bits keep the
// additions independent, so the loop runs at the speed of memory; none of
// them can overflow before 2^32 words, and pieces are far smaller.
uint64_t add_words(const unsigned char* p, size_t n) {
  uint64_t a = 0, b = 0, c = 0, d = 0;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    a += big_endian_word(p + i);
    b += big_endian_word(p + i + 4);
    c += big_endian_word(p + i + 8);
    d += big_endian_word(p + i + 12);
  }
  for (; i + 4 <= n; i += 4) a += big_endian_word(p + i);
  return uint64_t{fold(a)} + fold(b) + fold(c) + fold(d);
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
  total_ = uint64_t{fold(total_)} + fold(add_words(p, whole));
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

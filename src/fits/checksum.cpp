#include "fits/checksum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

// Vector lanes of 32 bytes are built for x86-64 hosts other than Windows.
#if defined(__x86_64__) && !defined(_WIN32)
#define WIDE_WORD_SUMS 1
#else
#define WIDE_WORD_SUMS 0
#endif

namespace {

uint32_t fold(uint64_t total) {
  while (total >> 32) total = (total & 0xFFFFFFFFu) + (total >> 32);
  return static_cast<uint32_t>(total);
}

uint32_t big_endian_word(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t add_words_one_by_one(const unsigned char* p, size_t n) {
  uint64_t total = 0;
  for (size_t i = 0; i + 4 <= n; i += 4) total += big_endian_word(p + i);
  return total;
}

// Adds the whole words of [p, p + n). The sum of the words is the sum of
// their bytes, each weighted by its place in its word: so the bytes of each
// place are added up apart, in vector lanes of 16 bits (bytes of even and
// odd places apart), and the lanes are spilled into 64 bits before they can
// overflow. Two sets of lanes take turns at the steps, so that one step's
// additions need not wait for the last step's. The lanes are read as a
// little-endian host loads them.
template <class Lanes>
inline __attribute__((always_inline)) uint64_t add_words_in(const unsigned char* p, size_t n) {
  constexpr uint64_t BYTES = 0x00FF00FF00FF00FFull;
  constexpr size_t SETS = 2;
  constexpr size_t STEP = SETS * sizeof(Lanes);
  constexpr size_t HALVES = sizeof(Lanes) / 8;
  // Bytes at each place in a word (0: the most significant), summed.
  uint64_t place[4] = {0, 0, 0, 0};
  size_t i = 0;
  while (i + STEP <= n) {
    Lanes even[SETS], odd[SETS];
    for (size_t set = 0; set < SETS; ++set) even[set] = odd[set] = Lanes{};
    // 255 additions of bytes fit a lane of 16 bits.
    const size_t stop = std::min(n - n % STEP, i + 255 * STEP);
    for (; i < stop; i += STEP) {
      for (size_t set = 0; set < SETS; ++set) {
        Lanes v;
        std::memcpy(&v, p + i + set * sizeof v, sizeof v);
        even[set] += v & BYTES;
        odd[set] += (v >> 8) & BYTES;
      }
    }
    for (size_t set = 0; set < SETS; ++set) {
      uint64_t evens[HALVES], odds[HALVES];
      std::memcpy(evens, &even[set], sizeof evens);
      std::memcpy(odds, &odd[set], sizeof odds);
      for (size_t half = 0; half < HALVES; ++half) {
        // In a little-endian load of eight bytes, lane j of `even` holds
        // byte 2j, of `odd` byte 2j + 1; byte b is at place b % 4 of its
        // word.
        for (int lane = 0; lane < 4; ++lane) {
          const int shift = 16 * lane;
          place[(2 * lane) % 4] += (evens[half] >> shift) & 0xFFFF;
          place[(2 * lane + 1) % 4] += (odds[half] >> shift) & 0xFFFF;
        }
      }
    }
  }
  return (place[0] << 24) + (place[1] << 16) + (place[2] << 8) + place[3] +
         add_words_one_by_one(p + i, n - i);
}

using Lanes16 = uint64_t __attribute__((vector_size(16)));

uint64_t add_words_16(const unsigned char* p, size_t n) { return add_words_in<Lanes16>(p, n); }

#if WIDE_WORD_SUMS
// Lanes of 32 bytes where the processor has them (AVX2), for twice the
// bytes a step. Not in the Windows build: its compiler keeps the stack only
// 16-byte aligned, and a 32-byte vector set aside on it may fault.
using Lanes32 = uint64_t __attribute__((vector_size(32)));

__attribute__((target("avx2"))) uint64_t add_words_32(const unsigned char* p, size_t n) {
  return add_words_in<Lanes32>(p, n);
}
#endif

using AddWords = uint64_t (*)(const unsigned char*, size_t);

// The adder with lanes of `lane_bytes`, or none where this build or this
// processor has no such lanes. A big-endian host adds one word at a time.
AddWords adder_of(size_t lane_bytes) {
  if constexpr (std::endian::native != std::endian::little) return add_words_one_by_one;
#if WIDE_WORD_SUMS
  if (lane_bytes == 32) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? add_words_32 : nullptr;
  }
#endif
  return lane_bytes == 16 ? add_words_16 : nullptr;
}

// The widest lanes there are, chosen at the first sum.
AddWords widest_adder() {
  static const AddWords adder = adder_of(32) ? adder_of(32) : adder_of(16);
  return adder;
}

uint32_t sum_with(AddWords add, const unsigned char* p, size_t n) {
  uint64_t total = 0;
  // Pieces of at most 1 GiB, so that no place's byte total can overflow.
  for (size_t at = 0; at < n;) {
    const size_t piece = std::min(n - at, size_t{1} << 30);
    total = uint64_t{fold(total)} + fold(add(p + at, piece));
    at += piece;
  }
  return fold(total);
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
  if (whole > 0) total_ = uint64_t{fold(total_)} + sum_with(widest_adder(), p, whole);
  for (size_t i = whole; i < n; ++i) {
    partial_ |= uint32_t{p[i]} << (24 - 8 * partial_bytes_);
    ++partial_bytes_;
  }
}

uint32_t WordSum::value() const { return fold(uint64_t{fold(total_)} + partial_); }

bool sum_in_lanes(const void* data, size_t n, size_t lane_bytes, uint32_t& sum) {
  const AddWords adder = adder_of(lane_bytes);
  if (!adder) return false;
  sum = sum_with(adder, static_cast<const unsigned char*>(data), n - n % 4);
  return true;
}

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

// The checksum convention's sums and their encoding, against a reference
// that adds one word at a time with the carry taken back at once.
#include "fits/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fits/card.h"
#include "test_support.h"

namespace {

uint32_t reference_sum(const std::vector<unsigned char>& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const uint32_t word = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                          (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
    const uint32_t before = sum;
    sum += word;
    if (sum < before) ++sum;  // the carry out of the top bit, added back
  }
  return sum;
}

TEST(Checksum, TheStandardsExampleEncodesAsGiven) {
  // A sum of 868229149: its complement is what a CHECKSUM card holds.
  EXPECT_EQ(checksum_value(868229149u), "hcHjjc9ghcEghc9g");
}

TEST(Checksum, EncodingHoldsOnlyDigitsAndLetters) {
  std::mt19937 random(7);
  std::vector<uint32_t> values = {0u,          0xFFFFFFFFu, 0x3A3A3A3Au, 0x5B5B5B5Bu,
                                  0x40404040u, 0x60606060u, 0x7F7F7F7Fu, 0xE8E8E8E8u};
  for (int i = 0; i < 2000; ++i) values.push_back(random());
  for (uint32_t value : values) {
    const std::string text = encode_sum(value);
    ASSERT_EQ(text.size(), 16u);
    for (char c : text) {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
          << "value " << value << " gave " << text;
    }
  }
}

// Blocks whose words carry out of each of the 32 bit positions: one word with
// just that bit set, repeated until the sum passes the top.
class CarryTest : public ::testing::TestWithParam<int> {};

TEST_P(CarryTest, SumsWithTheCarryAddedBack) {
  const int bit = GetParam();
  std::vector<unsigned char> block(BLOCK_SIZE, 0xFF);
  // Every word all ones but one: the sums overflow on almost every word.
  const uint32_t word = 1u << bit;
  for (size_t i = 0; i < block.size(); i += 16) {
    block[i] = static_cast<unsigned char>(word >> 24);
    block[i + 1] = static_cast<unsigned char>(word >> 16);
    block[i + 2] = static_cast<unsigned char>(word >> 8);
    block[i + 3] = static_cast<unsigned char>(word);
  }
  EXPECT_EQ(sum_of(block.data(), block.size()), reference_sum(block));
}

INSTANTIATE_TEST_SUITE_P(EveryBit, CarryTest, ::testing::Range(0, 32));

TEST(Checksum, PiecesOfAnySizeSumAsOneRun) {
  std::mt19937 random(11);
  std::vector<unsigned char> bytes(5 * BLOCK_SIZE);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  const uint32_t whole = reference_sum(bytes);
  ASSERT_EQ(sum_of(bytes.data(), bytes.size()), whole);
  for (size_t piece : {1u, 2u, 3u, 5u, 7u, 13u, 4096u, 7880u}) {
    WordSum sum;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      sum.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(sum.value(), whole) << "pieces of " << piece;
  }
}

// Each width of lanes the words may be added in, against the reference:
// all ones (lanes as full as they get before they are spilled) and random
// bytes, of lengths about one step and about the spill of either width, and
// long enough to spill many times, from addresses on and off the vectors'
// alignment.
TEST(Checksum, EveryWidthOfLanesSumsAsTheReference) {
  constexpr size_t LONGEST = 1 << 20;
  std::mt19937 random(5);
  std::vector<unsigned char> noise(LONGEST + 3);
  for (auto& b : noise) b = static_cast<unsigned char>(random());
  const std::vector<unsigned char> ones(LONGEST + 3, 0xFF);
  std::vector<size_t> lengths = {0, 4, 28, 32, 36, 60, 64, 68, LONGEST - 12, LONGEST};
  for (size_t step : {32u, 64u}) {
    for (size_t steps : {255u, 256u, 257u, 258u}) {
      lengths.push_back(steps * step - 4);
      lengths.push_back(steps * step);
      lengths.push_back(steps * step + 4);
    }
  }
  for (size_t lanes : {16u, 32u}) {
    uint32_t sum = 0;
    if (!sum_in_lanes(noise.data(), noise.size(), lanes, sum)) {
      EXPECT_NE(lanes, 16u) << "every build has lanes of 16 bytes";
      continue;
    }
    for (const std::vector<unsigned char>* bytes :
         std::initializer_list<const std::vector<unsigned char>*>{&noise, &ones}) {
      for (size_t offset : {0u, 1u, 3u}) {
        for (size_t length : lengths) {
          SCOPED_TRACE(testing::Message()
                       << "lanes of " << lanes << ", " << (bytes == &ones ? "ones" : "noise")
                       << ", offset " << offset << ", length " << length);
          const auto begin = bytes->begin() + static_cast<std::ptrdiff_t>(offset);
          const std::vector<unsigned char> piece(begin,
                                                 begin + static_cast<std::ptrdiff_t>(length));
          ASSERT_TRUE(sum_in_lanes(bytes->data() + offset, length, lanes, sum));
          EXPECT_EQ(sum, reference_sum(piece));
        }
      }
    }
  }
}

TEST(Checksum, AddingSumsIsSummingTheirBytes) {
  std::mt19937 random(3);
  std::vector<unsigned char> a(2 * BLOCK_SIZE), b(3 * BLOCK_SIZE);
  for (auto& x : a) x = static_cast<unsigned char>(random());
  for (auto& x : b) x = static_cast<unsigned char>(random());
  std::vector<unsigned char> both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(add_sums(sum_of(a.data(), a.size()), sum_of(b.data(), b.size())), reference_sum(both));
}

TEST(Checksum, AHeaderSealedWithItsValueSumsToAllOnes) {
  std::string header =
      card("SIMPLE  =                    T") + card("BITPIX  =                    8") +
      card("NAXIS   =                    0") +
      card("CHECKSUM= '" + std::string(ZERO_CHECKSUM) + "'   / HDU checksum") + card("END");
  header.resize(BLOCK_SIZE, ' ');
  const uint32_t with_zeros = sum_of(header.data(), header.size());
  const std::string value = checksum_value(with_zeros);
  const size_t at = header.find(ZERO_CHECKSUM);
  header.replace(at, 16, value);
  EXPECT_EQ(sum_of(header.data(), header.size()), 0xFFFFFFFFu);
}

}  // namespace

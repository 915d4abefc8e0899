// The checksum cards of an HDU: reading DATASUM, writing a card's value in
// place, and sealing a header so that its HDU sums to all ones.
#include "fits/hdu_seal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fits/card.h"
#include "fits/checksum.h"
#include "fits/keyword_value.h"
#include "test_support.h"

namespace {

// Makes what a walk keeps of a card: keyword, parsed value and position in the header. The keyword
// is copied into a string of its own because c is gone on return. The index matters only where the
// card is written back; tests that just read a value leave it at 0.
KeptKeyword kept(const std::string& text, size_t index = 0) {
  const std::string c = card(text);
  return {std::string(card_keyword(c.data())), card_keyword_value(c.data()), index};
}

TEST(HduSeal, DatasumIsAnUnsignedDecimalOf32BitsInQuotes) {
  struct Case {
    std::string card;
    std::optional<uint32_t> value;
  };
  // The limit is 32 bits: 4294967295 is the largest value accepted and 4294967296 is refused, not
  // cut to 0. Leading blanks inside the quotes are allowed, but a letter among the digits or an
  // empty string gives no value.
  const std::vector<Case> cases = {
      {"DATASUM = '2503531142'         / data unit checksum", 2503531142u},
      {"DATASUM = '0'", 0u},
      {"DATASUM = '  17'", 17u},
      {"DATASUM = '4294967295'", 4294967295u},
      {"DATASUM = '4294967296'", std::nullopt},
      {"DATASUM = '12a'", std::nullopt},
      {"DATASUM = ''", std::nullopt},
      {"DATASUM = 1234", std::nullopt},  // a number, not the string the convention writes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(datasum_value(kept(c.card)), c.value) << c.card;
  }
}

TEST(HduSeal, AValueIsWrittenInPlaceAndTheCommentKeptWhereItStands) {
  struct Case {
    std::string before;
    std::string value;
    std::string after;
  };
  // A comment holds its column while the new value fits before it. In the second row the value
  // grows from 1 digit to 10, and the gap shrinks from 18 blanks to 9, so the slash stays in
  // column 32. In the third there is no gap, and the slash goes from column 14 to column 24.
  const std::vector<Case> cases = {
      {"CHECKSUM= '0000000000000000'   / HDU checksum updated 2026-12-24T10:00:00",
       "hcHjjc9ghcEghc9g",
       "CHECKSUM= 'hcHjjc9ghcEghc9g'   / HDU checksum updated 2026-12-24T10:00:00"},
      {"DATASUM = '0'                  / data unit checksum", "2503531142",
       "DATASUM = '2503531142'         / data unit checksum"},
      // No room before the comment: it moves right, after one blank.
      {"DATASUM = '0'/ sum", "2503531142", "DATASUM = '2503531142' / sum"},
      {"DATASUM = '7'", "123", "DATASUM = '123'"},
  };
  for (const Case& c : cases) {
    // The card to change is the second one, so an index wrongly taken as a byte offset, or a write
    // that spills over, would show in the first.
    std::string header = card("SIMPLE  =                    T") + card(c.before);
    ASSERT_TRUE(set_string_value(header, 1, c.value)) << c.before;
    EXPECT_EQ(header.substr(CARD_SIZE), card(c.after)) << c.before;
    EXPECT_EQ(header.substr(0, CARD_SIZE), card("SIMPLE  =                    T"));
  }
  // One card for two refusals: index 0 has no value to replace, and index 1 lies past the only
  // card.
  std::string no_value = card("COMMENT   a card without a value indicator");
  EXPECT_FALSE(set_string_value(no_value, 0, "x"));
  EXPECT_FALSE(set_string_value(no_value, 1, "x"));  // past the header's cards
}

// Says which checksum cards the header has, and whether the data's sum is to be written into
// DATASUM or left as it stands.
struct SealCase {
  const char* name;
  bool has_checksum;
  bool has_datasum;
  bool write_datasum;
};

class SealTest : public ::testing::TestWithParam<SealCase> {};

TEST_P(SealTest, TheSealedHduSumsToAllOnes) {
  const SealCase& c = GetParam();
  // Two whole blocks, the 5760 bytes that NAXIS1 declares below. Whole blocks matter, as the sums
  // of header and data are added as sums of 4-byte words.
  const std::string data = pattern_bytes(2 * BLOCK_SIZE, 4);
  const uint32_t data_sum = sum_of(data.data(), data.size());
  std::vector<std::string> cards = {
      "SIMPLE  =                    T", "BITPIX  =                    8",
      "NAXIS   =                    1", "NAXIS1  =                 5760"};
  // An index stays 0 when its card is absent. It then points at SIMPLE, which is harmless because
  // the seal isn't given that keyword.
  size_t checksum_index = 0, datasum_index = 0;
  if (c.has_checksum) {
    checksum_index = cards.size();
    // A leftover value, not zeros: the HDU can only sum to all ones if these old characters are
    // kept out of the new checksum.
    cards.push_back("CHECKSUM= 'Aaaaaaaaaaaaaaaa'   / HDU checksum");
  }
  if (c.has_datasum) {
    datasum_index = cards.size();
    // Where DATASUM is to be written anew it starts out stale, as 99; otherwise it already holds
    // the right sum and has to survive.
    cards.push_back(std::string("DATASUM = '") +
                    (c.write_datasum ? "99" : std::to_string(data_sum)) +
                    "'         / data unit checksum");
  }
  cards.push_back("END");
  std::string header;
  for (const std::string& text : cards) header += card(text);
  header.resize(BLOCK_SIZE, ' ');

  const KeptKeyword checksum = kept(cards[checksum_index], checksum_index);
  const KeptKeyword datasum = kept(cards[datasum_index], datasum_index);
  // The seal holds pointers to the two keywords above, so they must live until seal_header has
  // returned. A card that is absent is left unset.
  HduSeal seal;
  if (c.has_checksum) seal.checksum = &checksum;
  if (c.has_datasum) seal.datasum = &datasum;
  const std::string before = header;
  ASSERT_TRUE(seal_header(header, seal, data_sum, c.write_datasum));
  // Values are written inside their own cards, so the header can't grow and the data after it
  // needn't move.
  ASSERT_EQ(header.size(), before.size());
  if (c.has_checksum) {
    // With DATASUM rewritten too, this holds only if that card is filled in before the checksum is
    // worked out, because its digits are part of the header's sum.
    EXPECT_EQ(add_sums(sum_of(header.data(), header.size()), data_sum), 0xFFFFFFFFu);
  } else if (!c.write_datasum) {
    EXPECT_EQ(header, before);  // nothing to seal: nothing changes
  }
  // True on both paths: the sum was either there from the start or has just replaced the 99.
  if (c.has_datasum) {
    const std::string written = header.substr(datasum_index * CARD_SIZE, CARD_SIZE);
    EXPECT_EQ(datasum_value(kept(written)), data_sum);
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, SealTest,
                         ::testing::Values(SealCase{"BothCards", true, true, false},
                                           SealCase{"ChecksumOnly", true, false, false},
                                           SealCase{"DatasumOnly", false, true, false},
                                           SealCase{"DatasumWrittenAnew", true, true, true},
                                           SealCase{"NeitherCard", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sealing a header that was already sealed gives back the same bytes: an
// unchanged file joins back byte for byte.
TEST(HduSeal, ASealedHeaderSealedAgainIsUnchanged) {
  const std::string data = pattern_bytes(BLOCK_SIZE, 8);
  const uint32_t data_sum = sum_of(data.data(), data.size());
  std::string header = card("SIMPLE  =                    T") +
                       card("CHECKSUM= '0000000000000000'   / HDU checksum") +
                       card("DATASUM = '" + std::to_string(data_sum) + "'") + card("END");
  header.resize(BLOCK_SIZE, ' ');
  // Read once, before the first sealing. The second sealing uses the same object, whose value is
  // out of date by then but whose index, 1, still finds the card.
  const KeptKeyword checksum = kept(header.substr(CARD_SIZE, CARD_SIZE), 1);
  HduSeal seal;
  seal.checksum = &checksum;
  ASSERT_TRUE(seal_header(header, seal, data_sum, false));
  const std::string once = header;
  // Now CHECKSUM holds a real value where the first pass met zeros. The same result both times
  // shows that the outcome doesn't depend on what the card held before.
  ASSERT_TRUE(seal_header(header, seal, data_sum, false));
  EXPECT_EQ(header, once);
}

}  // namespace

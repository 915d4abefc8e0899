#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fits/keyword_value.h"

// A keyword of a header that the HDU walk keeps, with the card it stands on
// (0 for the header's first card).
struct KeptKeyword {
  std::string keyword;
  KeywordValue value;
  size_t card_index = 0;
};

// One header and data unit of a file: where its header and its data stand,
// and what its header's mandatory keywords say.
struct Hdu {
  size_t number = 0;          // 0: the primary
  int64_t header_offset = 0;  // of its first card
  int64_t header_length = 0;  // whole blocks, through the one that holds END
  int64_t data_offset = 0;    // right after the header
  int64_t data_length = 0;    // the data area: data_size padded to whole blocks
  int64_t data_size = 0;      // the bytes the mandatory keywords give

  std::string xtension;  // the XTENSION value; empty for the primary
  int bitpix = 0;
  std::vector<int64_t> axes;  // NAXIS1 to NAXISn
  int64_t pcount = 0;
  int64_t gcount = 1;
  bool groups = false;  // a primary of random groups
  bool zimage = false;  // ZIMAGE = T: a tile-compressed image in a binary table
  std::optional<std::string> extname;
  std::optional<int64_t> extver;
  // The cards of the keywords in KEPT_KEYWORDS, in header order, so that
  // checks of other keywords (the checksums) need not read the header again.
  std::vector<KeptKeyword> kept;

  int64_t end() const { return data_offset + data_length; }
  // EXTVER, which is 1 where the header has none.
  int64_t version() const { return extver.value_or(1); }
  // PRIMARY, GROUPS, IMAGE, TABLE, BINTABLE, "compressed IMAGE", or the
  // XTENSION value as written.
  std::string kind() const;
  // The kept card of a keyword; nullptr when the header has none.
  const KeptKeyword* find(std::string_view keyword) const;
};

// The keywords beyond the mandatory ones whose cards an Hdu keeps.
inline constexpr const char* KEPT_KEYWORDS[] = {"EXTNAME",  "EXTVER",  "GROUPS",   "ZIMAGE",
                                                "CHECKSUM", "DATASUM", "ZHECKSUM", "ZDATASUM"};

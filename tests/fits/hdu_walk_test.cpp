// The walk through a file's HDUs: where each header and data area stand,
// the data's size from the mandatory keywords, and every way a file can
// stop the walk, with the HDUs found before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "files/stream.h"
#include "fits/hdu_walk.h"
#include "test_support.h"

namespace {

// Cards, then blank cards to the end of the block.
std::string header(const std::vector<std::string>& cards) {
  std::string text;
  for (const std::string& c : cards) text += card(c);
  // The outer remainder keeps a text that already fills its blocks from gaining a blank one. Six
  // cards, 480 bytes, get 2400 blanks; 44 cards, 3520 bytes, get 2240 and end at 5760.
  text += std::string((2880 - text.size() % 2880) % 2880, ' ');
  return text;
}

// Writes a card in fixed format: the keyword in 8 columns, the equals sign and a blank, then the
// value set right so that it ends in column 30. A value of 20 characters or more follows the blank
// directly; the test on its size keeps the unsigned subtraction from wrapping.
std::string value(const std::string& keyword, const std::string& v) {
  std::string text = keyword;
  text.resize(8, ' ');
  text += "= ";
  text += std::string(v.size() < 20 ? 20 - v.size() : 0, ' ') + v;
  return text;
}
// Takes plain integers, a literal 0 included: converting it to long long ranks above making a
// string from a null pointer.
std::string value(const std::string& keyword, long long v) {
  return value(keyword, std::to_string(v));
}

// A data area for the given number of data bytes, rounded up to whole blocks: 180 gives 2880, and
// 0 gives nothing. The pattern runs through the padding as well, so the walk can't tell from the
// bytes where the data end; it must go by the header.
std::string padded(size_t bytes) { return pattern_bytes((bytes + 2879) / 2880 * 2880, 5); }

const std::string SIMPLE = value("SIMPLE", "T");

// A primary header whose NAXIS always agrees with its axes. PCOUNT and GCOUNT are absent unless
// passed in more, which lands after the axes and before END. Headers that break the rules for
// mandatory keywords are written out by hand with header() instead.
std::string primary(int bitpix, const std::vector<long long>& axes,
                    std::vector<std::string> more = {}) {
  std::vector<std::string> cards = {SIMPLE, value("BITPIX", bitpix),
                                    value("NAXIS", static_cast<long long>(axes.size()))};
  for (size_t i = 0; i < axes.size(); ++i)
    cards.push_back(value("NAXIS" + std::to_string(i + 1), axes[i]));
  cards.insert(cards.end(), more.begin(), more.end());
  cards.push_back("END");
  return header(cards);
}

// Unlike primary(), this always writes PCOUNT and GCOUNT, which an extension must have. The cards
// in more follow them, so with one axis the first of these has index 6.
std::string extension(const std::string& xtension, int bitpix, const std::vector<long long>& axes,
                      long long pcount, long long gcount, std::vector<std::string> more = {}) {
  std::vector<std::string> cards = {value("XTENSION", "'" + xtension + "'"),
                                    value("BITPIX", bitpix),
                                    value("NAXIS", static_cast<long long>(axes.size()))};
  for (size_t i = 0; i < axes.size(); ++i)
    cards.push_back(value("NAXIS" + std::to_string(i + 1), axes[i]));
  cards.push_back(value("PCOUNT", pcount));
  cards.push_back(value("GCOUNT", gcount));
  cards.insert(cards.end(), more.begin(), more.end());
  cards.push_back("END");
  return header(cards);
}

// Only what can't be derived is listed; the test works out the HDU's number, its data offset and
// its padded data length from these.
struct Expected {
  int64_t header_offset;
  int64_t header_length;
  int64_t data_size;
  std::string kind;
};

// The HDUs listed are those found before the walk ends, so a failing row can have some: a fault in
// HDU 1 still leaves HDU 0. The fault and message count only when fails is true.
struct WalkCase {
  const char* name;
  std::string file;
  std::vector<Expected> hdus;  // found, in order
  bool fails = false;
  WalkFault::Kind fault = WalkFault::Kind::read_failed;
  std::string message = "";  // when not empty, the fault's exact message
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

std::vector<WalkCase> cases() {
  using K = WalkFault::Kind;
  // A header alone, with no data area, so whatever is appended to it begins at byte 2880.
  const std::string empty_primary = primary(8, {}, {value("EXTEND", "T")});
  const std::string image = primary(16, {100, 3});
  // Its data are 180 bytes: 8 by 10 for the rows, and PCOUNT's 100 for the heap after them. With
  // the empty primary before it, its data begin at byte 5760.
  const std::string table =
      extension("BINTABLE", 8, {8, 10}, 100, 1, {value("TFIELDS", 1), value("TFORM1", "'8B'")});
  // 44 cards with END, more than the 36 a block holds, so that END stands in the second block.
  std::vector<std::string> long_cards = {SIMPLE, value("BITPIX", 8), value("NAXIS", 0)};
  for (int i = 0; i < 40; ++i) long_cards.push_back(value("KEY" + std::to_string(i), i));
  long_cards.push_back("END");
  const std::string long_header = header(long_cards);

  // Sizes are bytes per value times GCOUNT times the sum of PCOUNT and the product of the axes.
  // For random groups the first axis, 0, is left out: 4 * 5 * (2 + 3 * 2) = 160. Without GROUPS a
  // zero axis means no data, and a plain primary ignores both counts. Among the faults, END
  // without the rest of its block and data without their padding both count as truncated, and an
  // HDU with such a fault isn't reported. The too large case has 2^62 * 4 values, which 64 bits
  // can't count.
  std::vector<WalkCase> all = {
      {"PrimaryWithoutData", empty_primary, {{0, 2880, 0, "PRIMARY"}}},
      {"PrimaryImage", image + padded(600), {{0, 2880, 600, "PRIMARY"}}},
      {"TableWithAHeap",
       empty_primary + table + padded(180),
       {{0, 2880, 0, "PRIMARY"}, {2880, 2880, 180, "BINTABLE"}}},
      {"RandomGroupsCountFromTheSecondAxis",
       primary(-32, {0, 3, 2}, {value("GROUPS", "T"), value("PCOUNT", 2), value("GCOUNT", 5)}) +
           padded(160),
       {{0, 2880, 160, "GROUPS"}}},
      {"FirstAxisZeroWithoutGroupsIsEmpty", primary(16, {0, 3}), {{0, 2880, 0, "PRIMARY"}}},
      {"PrimaryIgnoresPcountAndGcount",
       primary(8, {10}, {value("PCOUNT", 7), value("GCOUNT", 3)}) + padded(10),
       {{0, 2880, 10, "PRIMARY"}}},
      {"HeaderOfTwoBlocks", long_header, {{0, 5760, 0, "PRIMARY"}}},
      {"EndInLowerCase",
       header({SIMPLE, value("BITPIX", 8), value("NAXIS", 0), "end"}),
       {{0, 2880, 0, "PRIMARY"}}},
      {"KeywordsInAnyOrderAndFreeFormat",
       header(
           {SIMPLE, "NAXIS2  = 4 / rows", "NAXIS   = 2", "BITPIX  = -64", "NAXIS1  = +3", "END"}) +
           padded(96),
       {{0, 2880, 96, "PRIMARY"}}},
      {"ExtensionsOfEveryKind",
       empty_primary + extension("IMAGE", 32, {4, 4}, 0, 1) + padded(64) +
           extension("TABLE", 8, {10, 3}, 0, 1) + padded(30) +
           extension("BINTABLE", 8, {8, 2}, 0, 1, {value("ZIMAGE", "T")}) + padded(16) +
           extension("A3DTABLE", 8, {4}, 0, 1) + padded(4),
       {{0, 2880, 0, "PRIMARY"},
        {2880, 2880, 64, "IMAGE"},
        {8640, 2880, 30, "TABLE"},
        {14400, 2880, 16, "compressed IMAGE"},
        {20160, 2880, 4, "A3DTABLE"}}},
      {"GcountZeroHasNoData",
       empty_primary + extension("IMAGE", 8, {4}, 0, 0),
       {{0, 2880, 0, "PRIMARY"}, {2880, 2880, 0, "IMAGE"}}},

      {"EmptyFile",
       "",
       {},
       true,
       K::not_fits,
       "not a FITS file (it does not begin with SIMPLE = T)"},
      {"SimpleFalse",
       header({value("SIMPLE", "F"), value("BITPIX", 8), value("NAXIS", 0), "END"}),
       {},
       true,
       K::not_fits},
      {"TextFile", std::string("hello\n", 6), {}, true, K::not_fits},
      {"TruncatedInTheHeader",
       image.substr(0, 160),
       {},
       true,
       K::truncated_header,
       "ends inside the header of HDU 0, which begins at byte 0: there is no END card"},
      {"TruncatedInTheEndCardsBlock",
       image.substr(0, 2000),
       {},
       true,
       K::truncated_header,
       "ends inside the header of HDU 0, which begins at byte 0: the block of its END card is "
       "cut short"},
      {"TruncatedInTheData",
       empty_primary + table + padded(180).substr(0, 100),
       {{0, 2880, 0, "PRIMARY"}},
       true,
       K::truncated_data,
       "ends inside the data of HDU 1: its 2880-byte data area begins at byte 5760, and the file "
       "ends at byte 5860"},
      {"DataWithoutItsPadding", image + padded(600).substr(0, 600), {}, true, K::truncated_data},
      {"MissingBitpix",
       header({SIMPLE, value("NAXIS", 0), "END"}),
       {},
       true,
       K::missing_keyword,
       "HDU 0 has no BITPIX keyword"},
      {"MissingAxis",
       header({SIMPLE, value("BITPIX", 8), value("NAXIS", 2), value("NAXIS1", 4), "END"}),
       {},
       true,
       K::missing_keyword,
       "HDU 0 has no NAXIS2 keyword"},
      {"ExtensionWithoutPcount",
       empty_primary + header({value("XTENSION", "'IMAGE'"), value("BITPIX", 8), value("NAXIS", 0),
                               value("GCOUNT", 1), "END"}),
       {{0, 2880, 0, "PRIMARY"}},
       true,
       K::missing_keyword,
       "HDU 1 has no PCOUNT keyword"},
      {"GroupsWithoutGcount",
       primary(8, {0, 2}, {value("GROUPS", "T"), value("PCOUNT", 0)}),
       {},
       true,
       K::missing_keyword,
       "HDU 0 has no GCOUNT keyword"},
      {"NegativeAxis",
       primary(8, {-5}),
       {},
       true,
       K::impossible_value,
       "HDU 0 has an impossible NAXIS1 (-5)"},
      {"RealAxis",
       header({SIMPLE, value("BITPIX", 8), value("NAXIS", 1), value("NAXIS1", "3.5"), "END"}),
       {},
       true,
       K::impossible_value,
       "HDU 0 has an impossible NAXIS1 (3.5)"},
      {"BitpixTwelve",
       primary(12, {}),
       {},
       true,
       K::impossible_value,
       "HDU 0 has an impossible BITPIX (12)"},
      {"TooManyAxes",
       header({SIMPLE, value("BITPIX", 8), value("NAXIS", 1000), "END"}),
       {},
       true,
       K::impossible_value,
       "HDU 0 has an impossible NAXIS (1000)"},
      {"AxisWithoutValue",
       header({SIMPLE, value("BITPIX", 8), value("NAXIS", 1), "NAXIS1  =", "END"}),
       {},
       true,
       K::impossible_value,
       "HDU 0 has an impossible NAXIS1 (no value)"},
      {"NegativePcount",
       empty_primary + extension("BINTABLE", 8, {8, 1}, -1, 1),
       {{0, 2880, 0, "PRIMARY"}},
       true,
       K::impossible_value,
       "HDU 1 has an impossible PCOUNT (-1)"},
      {"DataLargerThanAnyFile",
       primary(64, {4611686018427387904LL, 4}),
       {},
       true,
       K::impossible_value,
       "HDU 0 has data too large for any file"},
      {"XtensionNotAString",
       empty_primary + header({value("XTENSION", 5), value("BITPIX", 8), value("NAXIS", 0),
                               value("PCOUNT", 0), value("GCOUNT", 1), "END"}),
       {{0, 2880, 0, "PRIMARY"}},
       true,
       K::impossible_value,
       "HDU 1 has an impossible XTENSION (5)"},
      {"TrailingBytes",
       empty_primary + "garbage",
       {{0, 2880, 0, "PRIMARY"}},
       true,
       K::not_an_hdu,
       "the 7 bytes from byte 2880, after HDU 0, are not an HDU (they do not begin with "
       "XTENSION)"},
      {"TrailingBlockOfZeros",
       empty_primary + std::string(2880, '\0'),
       {{0, 2880, 0, "PRIMARY"}},
       true,
       K::not_an_hdu},
  };
  return all;
}

class HduWalkCase : public testing::TestWithParam<WalkCase> {};

// Runs the walk to its end in every case, then compares the HDUs it gave and the way it stopped.
// The file is written to disk first, since offsets and the file's length are part of what is
// judged.
TEST_P(HduWalkCase, FindsEachHduOrStopsAtTheFault) {
  const WalkCase& c = GetParam();
  TempDir dir;
  write_file(dir / "x.fits", c.file);
  Stream source;
  ASSERT_TRUE(source.open(dir / "x.fits", StreamMode::read_binary));
  // The walk reads from source as it goes, so the stream has to stay open for as long as next() is
  // called.
  HduWalk walk(source);
  std::vector<Hdu> found;
  // One object is filled again on each call and copied into the list. A field left over from the
  // HDU before would show up in the comparisons below.
  Hdu hdu;
  while (walk.next(hdu)) found.push_back(hdu);
  // Stops here if the counts differ, because the loop indexes the expected list by the found one.
  // The fault's message tells why the walk ended early.
  ASSERT_EQ(found.size(), c.hdus.size()) << walk.fault().message;
  for (size_t i = 0; i < found.size(); ++i) {
    const Expected& want = c.hdus[i];
    EXPECT_EQ(found[i].number, i);
    EXPECT_EQ(found[i].header_offset, want.header_offset) << i;
    EXPECT_EQ(found[i].header_length, want.header_length) << i;
    EXPECT_EQ(found[i].data_offset, want.header_offset + want.header_length) << i;
    EXPECT_EQ(found[i].data_size, want.data_size) << i;
    // The data's length on disk is its size rounded up to blocks: 600 becomes 2880, and 0 stays 0,
    // with no empty block after a header without data.
    EXPECT_EQ(found[i].data_length, (want.data_size + 2879) / 2880 * 2880) << i;
    // Not always XTENSION's own text: a BINTABLE with ZIMAGE = T is a "compressed IMAGE", and a
    // primary with random groups is GROUPS.
    EXPECT_EQ(found[i].kind(), want.kind) << i;
  }
  EXPECT_EQ(walk.failed(), c.fails);
  // The count covers only the HDUs handed out, not the one in which the walk stopped.
  EXPECT_EQ(walk.count(), c.hdus.size());
  if (c.fails) {
    EXPECT_EQ(walk.fault().kind, c.fault) << walk.fault().message;
    // Rows without a message check the kind of fault alone.
    if (!c.message.empty()) {
      EXPECT_EQ(walk.fault().message, c.message);
    }
  } else {
    // A walk that ended cleanly stays ended.
    EXPECT_FALSE(walk.next(hdu));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HduWalkCase, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                           // GoogleTest makes test names from these, so each must be unique and
                           // hold only letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST(HduWalk, KeepsNamesVersionsAndTheChecksumCards) {
  TempDir dir;
  // The primary has its CHECKSUM and the extension its DATASUM, each with other cards before it,
  // so that the positions kept can be told from a default of 0.
  write_file(dir / "x.fits",
             primary(8, {}, {value("EXTEND", "T"), value("CHECKSUM", "'hcHjjc9ghcEghc9g'")}) +
                 extension("IMAGE", 8, {4}, 0, 1,
                           {value("EXTNAME", "'SCI     '"), value("EXTVER", 2),
                            value("DATASUM", "'1234'")}) +
                 padded(4));
  Stream source;
  ASSERT_TRUE(source.open(dir / "x.fits", StreamMode::read_binary));
  HduWalk walk(source);
  // Two objects, so that the first HDU's keywords can still be checked after the walk has gone on
  // to the second.
  Hdu first, second;
  ASSERT_TRUE(walk.next(first));
  ASSERT_TRUE(walk.next(second));
  EXPECT_FALSE(first.extname);
  // Without an EXTVER card the version is 1, the same default by which a choice by name is
  // matched.
  EXPECT_EQ(first.version(), 1);
  // find() gives a null pointer for a keyword that isn't kept, so this has to stop the test before
  // the pointer is used.
  ASSERT_NE(first.find("CHECKSUM"), nullptr);
  EXPECT_EQ(first.find("CHECKSUM")->value.text, "hcHjjc9ghcEghc9g");
  // Positions count from 0 at the header's first card: SIMPLE, BITPIX, NAXIS and EXTEND come
  // before it.
  EXPECT_EQ(first.find("CHECKSUM")->card_index, 4u);
  // The blanks that fill the name up to 8 characters inside the quotes aren't part of it.
  EXPECT_EQ(second.extname, "SCI");
  EXPECT_EQ(second.version(), 2);
  ASSERT_NE(second.find("DATASUM"), nullptr);
  // Six mandatory cards, XTENSION to GCOUNT, then EXTNAME and EXTVER, take indexes 0 to 7. The
  // count starts anew in each header.
  EXPECT_EQ(second.find("DATASUM")->card_index, 8u);
  EXPECT_EQ(second.axes, std::vector<int64_t>{4});
}

}  // namespace

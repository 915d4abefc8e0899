// Choices 7 and 9: a FITS file split into .HDR, .HDX and .TAB or .IMQ,
// driven through the real program.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace {

struct SplitKind {
  int choice;
  std::string directory_prompt;
  std::string missing_second_line;
  const char* data_extension;
  bool reports_end_of_file;
};

const SplitKind TABLE_SPLIT = {7, TAB_SPLIT_DIR_PROMPT, TAB_NOT_SPLIT, "tab", false};
const SplitKind COMPRESSED_SPLIT = {9, IMQ_SPLIT_DIR_PROMPT, IMQ_NOT_SPLIT, "imq", true};

// The choice, the source name, Enter at the directory prompt, a key, 0.
std::string answers(const SplitKind& kind, const std::string& source) {
  return std::to_string(kind.choice) + "\n" + source + "\n\n\n0\n";
}

// What a split that takes the extension prints up to the outcome line
// (Enter at the directory prompt echoes CR).
std::string accepted_said(const SplitKind& kind) {
  return SPLIT_PROMPT + kind.directory_prompt + "\r" + SPLIT_STARTED +
         (kind.reports_end_of_file ? "End of File Reached.\n" : "");
}

std::string refused_said(const SplitKind& kind) {
  return SPLIT_PROMPT + kind.directory_prompt + "\r" + NO_EXTENSION + kind.missing_second_line;
}

// Case names instead of object bytes in the names of the test cases.
void PrintTo(const SplitKind* kind, std::ostream* os) { *os << "choice " << kind->choice; }

std::string with_extension(std::string base, const char* extension) {
  return base + "." + extension;
}

const std::string PRIMARY = header_of({
    "SIMPLE  =                    T",
    "BITPIX  =                    8",
    "NAXIS   =                    0",
    "EXTEND  =                    T",
    "END",
});

std::string extension_header(std::string_view first_card) {
  return header_of({first_card, "BITPIX  =                    8", "NAXIS   =                    2",
                    "PCOUNT  =                    0", "GCOUNT  =                    1", "END"});
}

struct MarkerCase {
  const char* label;
  const SplitKind* kind;
  std::string first_card;
  bool accepted;
};
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.label; }

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

// The marker, case-sensitive, anywhere in the extension's first card as a
// string that ends at its first NUL byte.
TEST_P(MarkerTest, DecidesWhetherTheExtensionIsTaken) {
  const MarkerCase& c = GetParam();
  TempDir dir;
  const std::string extension = extension_header(c.first_card);
  const std::string data = pattern_bytes(9000, 3);
  write_file("s.fit", PRIMARY + extension + data);

  RunResult run = run_program({.input = answers(*c.kind, "s.fit")});

  EXPECT_EQ(read_file("s.hdr"), PRIMARY);
  if (c.accepted) {
    EXPECT_EQ(run.output, transcript(accepted_said(*c.kind), false));
    EXPECT_EQ(read_file("s.hdx"), extension);
    EXPECT_EQ(read_file(with_extension("s", c.kind->data_extension)), data);
  } else {
    EXPECT_EQ(run.output, transcript(refused_said(*c.kind), true));
    EXPECT_FALSE(file_exists("s.hdx"));
    EXPECT_FALSE(file_exists(with_extension("s", c.kind->data_extension)));
  }
  EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Split, MarkerTest,
    ::testing::Values(
        MarkerCase{"BinaryTableByChoice7", &TABLE_SPLIT, card("XTENSION= 'BINTABLE'"), true},
        MarkerCase{"BinaryTableByChoice9", &COMPRESSED_SPLIT, card("XTENSION= 'BINTABLE'"), false},
        MarkerCase{"AsciiTableByChoice7", &TABLE_SPLIT, card("XTENSION= 'TABLE   '"), true},
        MarkerCase{"CompressedByChoice9", &COMPRESSED_SPLIT, card("XTENSION= 'COMPRESS'"), true},
        MarkerCase{"CompressedByChoice7", &TABLE_SPLIT, card("XTENSION= 'COMPRESS'"), false},
        MarkerCase{"MarkerInTheComment", &COMPRESSED_SPLIT,
                   card("XTENSION= 'BINTABLE'           / COMPRESSED image"), true},
        MarkerCase{"MarkerAtTheCardsEnd", &TABLE_SPLIT, std::string(75, ' ') + "TABLE", true},
        MarkerCase{"ImageExtension", &TABLE_SPLIT, card("XTENSION= 'IMAGE   '"), false},
        MarkerCase{"LowerCaseMarker", &COMPRESSED_SPLIT, card("XTENSION= 'compress'"), false},
        MarkerCase{"MarkerAfterANul", &TABLE_SPLIT,
                   card(std::string("XTENSION= 'IMAGE   '\0 TABLE", 27)), false}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.label); });

// Tile-compressed images are binary tables that say so by ZIMAGE = T in
// their header, which choice 9 also takes; choice 7 goes by its marker only.
struct LogicalMarkerCase {
  const char* label;
  const SplitKind* kind;
  std::vector<std::string> cards;  // of the extension header, END added
  bool accepted;
};
void PrintTo(const LogicalMarkerCase& c, std::ostream* os) { *os << c.label; }

class LogicalMarkerTest : public ::testing::TestWithParam<LogicalMarkerCase> {};

TEST_P(LogicalMarkerTest, DecidesWhetherTheExtensionIsTaken) {
  const LogicalMarkerCase& c = GetParam();
  TempDir dir;
  std::string extension;
  for (const std::string& text : c.cards) extension += card(text);
  extension += card("END");
  while (extension.size() % 2880 != 0) extension += card("");
  const std::string data = pattern_bytes(6000, 7);
  write_file("s.fit", PRIMARY + extension + data);

  RunResult run = run_program({.input = answers(*c.kind, "s.fit")});

  EXPECT_EQ(read_file("s.hdr"), PRIMARY);
  const std::string data_name = with_extension("s", c.kind->data_extension);
  if (c.accepted) {
    EXPECT_EQ(run.output, transcript(accepted_said(*c.kind), false));
    EXPECT_EQ(read_file("s.hdx"), extension);
    EXPECT_EQ(read_file(data_name), data);
  } else {
    EXPECT_EQ(run.output, transcript(refused_said(*c.kind), true));
    EXPECT_FALSE(file_exists("s.hdx"));
    EXPECT_FALSE(file_exists(data_name));
  }
}

std::vector<std::string> image_table_cards(const std::string& zimage_card, size_t fillers = 3) {
  std::vector<std::string> cards = {
      "XTENSION= 'BINTABLE'           / binary table extension", "BITPIX  =                    8",
      "NAXIS   =                    2", "NAXIS1  =                    8",
      "NAXIS2  =                   64"};
  for (size_t i = 0; i < fillers; ++i) cards.push_back("COMMENT filler " + std::to_string(i));
  if (!zimage_card.empty()) cards.push_back(zimage_card);
  return cards;
}

const std::string ZIMAGE_TRUE =
    "ZIMAGE  =                    T / extension contains compressed image";

INSTANTIATE_TEST_SUITE_P(
    Split, LogicalMarkerTest,
    ::testing::Values(LogicalMarkerCase{"ZimageTrueByChoice9", &COMPRESSED_SPLIT,
                                        image_table_cards(ZIMAGE_TRUE), true},
                      LogicalMarkerCase{"ZimageTrueInTheSecondBlockByChoice9", &COMPRESSED_SPLIT,
                                        image_table_cards(ZIMAGE_TRUE, 40), true},
                      LogicalMarkerCase{"ZimageFreeFormatByChoice9", &COMPRESSED_SPLIT,
                                        image_table_cards("ZIMAGE  = T"), true},
                      LogicalMarkerCase{"ZimageFalseByChoice9", &COMPRESSED_SPLIT,
                                        image_table_cards("ZIMAGE  =                    F"), false},
                      LogicalMarkerCase{"ZimageAsAStringByChoice9", &COMPRESSED_SPLIT,
                                        image_table_cards("ZIMAGE  = 'T       '"), false},
                      LogicalMarkerCase{"NoZimageByChoice9", &COMPRESSED_SPLIT,
                                        image_table_cards(""), false},
                      // Choice 7 takes a binary table by its first card, ZIMAGE or not.
                      LogicalMarkerCase{"ZimageTrueByChoice7", &TABLE_SPLIT,
                                        image_table_cards(ZIMAGE_TRUE), true},
                      LogicalMarkerCase{"ZimageTrueInAnImageExtensionByChoice7",
                                        &TABLE_SPLIT,
                                        {"XTENSION= 'IMAGE   '", "BITPIX  =                    8",
                                         "NAXIS   =                    0", ZIMAGE_TRUE},
                                        false}),
    [](const ::testing::TestParamInfo<LogicalMarkerCase>& info) {
      return std::string(info.param.label);
    });

// A ZIMAGE card after the extension's END card is padding, not header.
TEST(Split, ZimageAfterTheExtensionsEndIsNotTaken) {
  TempDir dir;
  std::string extension;
  for (const std::string& text : image_table_cards("")) extension += card(text);
  extension += card("END") + card(ZIMAGE_TRUE);
  while (extension.size() % 2880 != 0) extension += card("");
  write_file("s.fit", PRIMARY + extension + pattern_bytes(100, 1));
  RunResult run = run_program({.input = answers(COMPRESSED_SPLIT, "s.fit")});
  EXPECT_EQ(run.output, transcript(refused_said(COMPRESSED_SPLIT), true));
  EXPECT_EQ(read_file("s.hdr"), PRIMARY);
  EXPECT_FALSE(file_exists("s.hdx"));
}

enum class Outcome {
  split,                  // all three made
  no_extension,           // the .HDR made, the two lines of a missing extension
  primary_without_end,    // nothing made
  extension_without_end,  // the .HDR made, the source named as without END
};

struct LayoutCase {
  const char* label;
  std::string source;
  std::string hdr;  // expected when made; the other two only when split
  Outcome outcome;
  std::string hdx;
  std::string data;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class LayoutTest : public ::testing::TestWithParam<std::tuple<LayoutCase, const SplitKind*>> {};

TEST_P(LayoutTest, SplitsAtTheHeaderExtents) {
  const auto& [c, kind] = GetParam();
  TempDir dir;
  write_file("s.fit", c.source);

  RunResult run = run_program({.input = answers(*kind, "s.fit")});

  const std::string data_name = with_extension("s", kind->data_extension);
  const std::string asked = SPLIT_PROMPT + kind->directory_prompt + "\r";
  switch (c.outcome) {
    case Outcome::split:
      EXPECT_EQ(run.output, transcript(accepted_said(*kind), false));
      EXPECT_EQ(read_file("s.hdr"), c.hdr);
      EXPECT_EQ(read_file("s.hdx"), c.hdx);
      EXPECT_EQ(read_file(data_name), c.data);
      // Nothing is lost or taken twice: the pieces are the source.
      EXPECT_EQ(c.hdr + c.hdx + c.data, c.source);
      return;
    case Outcome::no_extension:
      EXPECT_EQ(run.output, transcript(refused_said(*kind), true));
      EXPECT_EQ(read_file("s.hdr"), c.hdr);
      break;
    case Outcome::primary_without_end:
      EXPECT_EQ(run.output, transcript(asked + no_end_card("s.fit"), true));
      EXPECT_FALSE(file_exists("s.hdr"));
      break;
    case Outcome::extension_without_end:
      EXPECT_EQ(run.output, transcript(asked + no_end_card("s.fit"), true));
      EXPECT_EQ(read_file("s.hdr"), c.hdr);
      break;
  }
  EXPECT_FALSE(file_exists("s.hdx"));
  EXPECT_FALSE(file_exists(data_name));
}

// n blocks of cards without END.
std::string cards_without_end(size_t blocks, std::string_view first) {
  std::string h = card(first);
  while (h.size() < blocks * 2880) h += card("COMMENT no end here");
  return h;
}

// A header of more than ten blocks: n cards, END, padding.
std::string long_header(std::string_view first, size_t n) {
  std::string h = card(first);
  for (size_t i = 1; i < n; ++i) h += card("HISTORY step " + std::to_string(i));
  h += card("END");
  while (h.size() % 2880 != 0) h += card("");
  return h;
}

// Both markers in one card, so that each case holds for either choice.
const std::string BOTH_MARKERS = card("XTENSION= 'BINTABLE'           / TABLE or COMPRESS");

std::string primary_with_array() {
  return header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
                    "NAXIS   =                    1", "NAXIS1  =                 2880", "END"});
}

std::vector<LayoutCase> layout_cases() {
  const std::string ext = extension_header(BOTH_MARKERS);
  const std::string data = pattern_bytes(7000, 5);
  // A primary data array that starts like a card naming the marker, and
  // then holds no END where a card would start.
  std::string array_with_marker = BOTH_MARKERS + std::string(2800, 'x');
  const std::string array_without = std::string(2880, 'x');
  // A lone primary header whose last card, after its END, names the marker:
  // no card follows the extent, so there is no extension.
  std::string lone_primary = PRIMARY;
  lone_primary.replace(lone_primary.size() - 80, 80, BOTH_MARKERS);
  const std::string long_primary = long_header("SIMPLE  =                    T", 1200);
  const std::string long_extension = long_header(BOTH_MARKERS, 500);
  const std::string endless_extension = cards_without_end(12, BOTH_MARKERS);
  return {
      {"NoExtension", PRIMARY, PRIMARY, Outcome::no_extension, "", ""},
      {"MarkerInTheLastCardOfALonePrimary", lone_primary, lone_primary, Outcome::no_extension, "",
       ""},
      {"EmptySource", "", "", Outcome::primary_without_end, "", ""},
      {"ArrayWithoutMarker", primary_with_array() + array_without + ext + data,
       primary_with_array(), Outcome::no_extension, "", ""},
      // The array is taken as the extension header, up to the real
      // extension's END card.
      {"ArrayWithMarker", primary_with_array() + array_with_marker + ext + data,
       primary_with_array(), Outcome::split, array_with_marker + ext, data},
      // Headers of any length are read to their END.
      {"LongPrimaryHeader", long_primary + ext + data, long_primary, Outcome::split, ext, data},
      {"LongExtensionHeader", PRIMARY + long_extension + data, PRIMARY, Outcome::split,
       long_extension, data},
      {"PrimaryWithoutEnd", cards_without_end(12, "SIMPLE  =                    T"), "",
       Outcome::primary_without_end, "", ""},
      {"SourceEndsWithTheExtensionHeader", PRIMARY + ext, PRIMARY, Outcome::split, ext, ""},
      {"ExtensionWithoutEnd", PRIMARY + endless_extension, PRIMARY, Outcome::extension_without_end,
       "", ""},
      // The source ends 50 bytes into the extension, after both markers.
      {"ExtensionIsAShortTail", PRIMARY + BOTH_MARKERS.substr(0, 50), PRIMARY,
       Outcome::extension_without_end, "", ""},
  };
}

INSTANTIATE_TEST_SUITE_P(
    Split, LayoutTest,
    ::testing::Combine(::testing::ValuesIn(layout_cases()),
                       ::testing::Values(&TABLE_SPLIT, &COMPRESSED_SPLIT)),
    [](const ::testing::TestParamInfo<std::tuple<LayoutCase, const SplitKind*>>& info) {
      return std::string(std::get<0>(info.param).label) + "Choice" +
             std::to_string(std::get<1>(info.param)->choice);
    });

// Bytes that a text stream would translate or stop at, in data far longer
// than one piece of the copy, and in the comments of both headers too.
TEST(Split, BytesOfEveryValueAreCopiedUnchanged) {
  for (const SplitKind* kind : {&TABLE_SPLIT, &COMPRESSED_SPLIT}) {
    SCOPED_TRACE(kind->choice);
    TempDir dir;
    std::string primary = PRIMARY;
    primary.replace(80 * 2 + 40, 5, "\n\r\n\x1a\n");
    std::string ext = extension_header(BOTH_MARKERS);
    ext.replace(80 * 3 + 40, 6, "\r\n\x1a\r\r\n");
    std::string data;
    while (data.size() < 300000) data += std::string("\r\n\x1a\x00\xff\n\r", 7);
    data += pattern_bytes(12345, 9);
    write_file("s.fit", primary + ext + data);

    RunResult run = run_program({.input = answers(*kind, "s.fit")});

    EXPECT_EQ(run.output, transcript(accepted_said(*kind), false));
    EXPECT_EQ(read_file("s.hdr"), primary);
    EXPECT_EQ(read_file("s.hdx"), ext);
    EXPECT_EQ(read_file(with_extension("s", kind->data_extension)), data);
  }
}

TEST(Split, ReadOnlySourceIsAcceptedAsAnUnprivilegedUser) {
  SKIP_UNLESS_ROOT();
  for (const SplitKind* kind : {&TABLE_SPLIT, &COMPRESSED_SPLIT}) {
    SCOPED_TRACE(kind->choice);
    TempDir dir;
    const std::string ext = extension_header(BOTH_MARKERS);
    const std::string data = pattern_bytes(4000, 1);
    write_file("s.fit", PRIMARY + ext + data);
    ASSERT_EQ(::chmod("s.fit", 0444), 0);

    RunResult run = run_program({.input = answers(*kind, "s.fit"), .as_nobody = true});

    EXPECT_EQ(run.output, transcript(accepted_said(*kind), false));
    EXPECT_EQ(read_file("s.hdr"), PRIMARY);
    EXPECT_EQ(read_file("s.hdx"), ext);
    EXPECT_EQ(read_file(with_extension("s", kind->data_extension)), data);
    EXPECT_EQ(read_file("s.fit"), PRIMARY + ext + data);
  }
}

TEST(Split, MissingSourceIsReportedByItsName) {
  TempDir dir;
  RunResult run = run_program({.input = answers(COMPRESSED_SPLIT, "b:none.fit")});
  EXPECT_EQ(run.output, transcript(SPLIT_PROMPT + "Can't open b:none.fit\n", true));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct RefusedOutputCase {
  const char* label;
  std::string source;   // its name; the directory answer is "./"
  std::string message;  // the output's name as the message shows it
};
void PrintTo(const RefusedOutputCase& c, std::ostream* os) { *os << c.label; }

class RefusedOutputTest
    : public ::testing::TestWithParam<std::tuple<RefusedOutputCase, const SplitKind*>> {};

// An output that is the source itself is refused before it is opened; the
// .HDR is named without its directory, the others with it. The outputs are
// made together: none of them is.
TEST_P(RefusedOutputTest, LeavesTheSourceUnchanged) {
  const auto& [c, kind] = GetParam();
  TempDir dir;
  std::string source = c.source;
  if (source == "DATA") source = with_extension("s", kind->data_extension);
  std::string message = c.message;
  if (message == "DATA") message = "./" + source;
  const std::string bytes = PRIMARY + extension_header(BOTH_MARKERS) + pattern_bytes(3000, 2);
  write_file(source, bytes);

  RunResult run =
      run_program({.input = std::to_string(kind->choice) + "\n" + source + "\n./\n\n0\n"});

  std::string said = SPLIT_PROMPT + kind->directory_prompt + ".";
  said += "Can't open " + message + "\n";
  EXPECT_EQ(run.output, transcript(said, true));
  EXPECT_EQ(read_file(source), bytes);
  for (const std::string& output :
       {std::string("s.hdr"), std::string("s.hdx"), with_extension("s", kind->data_extension)}) {
    if (output != source) {
      EXPECT_FALSE(file_exists(output)) << output;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Split, RefusedOutputTest,
    ::testing::Combine(::testing::Values(RefusedOutputCase{"Hdr", "s.hdr", "s.hdr"},
                                         RefusedOutputCase{"Hdx", "s.hdx", "./s.hdx"},
                                         RefusedOutputCase{"Data", "DATA", "DATA"}),
                       ::testing::Values(&TABLE_SPLIT, &COMPRESSED_SPLIT)),
    [](const ::testing::TestParamInfo<std::tuple<RefusedOutputCase, const SplitKind*>>& info) {
      return std::string(std::get<0>(info.param).label) + "Choice" +
             std::to_string(std::get<1>(info.param)->choice);
    });

TEST(Split, MissingOutputDirectoryNamesTheHdrWithoutIt) {
  TempDir dir;
  write_file("s.fit", PRIMARY + extension_header(BOTH_MARKERS));
  RunResult run = run_program({.input = "7\ns.fit\nnowhere\n\n0\n"});
  EXPECT_EQ(run.output,
            transcript(SPLIT_PROMPT + TABLE_SPLIT.directory_prompt + "nCan't open s.hdr\n", true));
}

struct WriteFailureCase {
  const char* label;
  long limit;
  std::string failed_output;  // "DATA" for the data file
};
void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.label; }

class WriteFailureTest
    : public ::testing::TestWithParam<std::tuple<WriteFailureCase, const SplitKind*>> {};

// A full device, made by a file-size limit: the output that can't be
// written completely is removed, the menu says the creation failed, and
// the outputs written before it are not made either, nor are the earlier
// outputs they would have replaced changed.
TEST_P(WriteFailureTest, SaysCantWriteAndLeavesNoPartialOutput) {
  const auto& [c, kind] = GetParam();
  TempDir dir;
  // An extension header of two blocks, so that it alone can exceed a limit
  // that the .HDR stays under.
  std::string ext = BOTH_MARKERS;
  while (ext.size() < 40 * 80) ext += card("COMMENT filling the extension header");
  ext += card("END");
  while (ext.size() % 2880 != 0) ext += card("");
  ASSERT_EQ(ext.size(), 2u * 2880);
  write_file("s.fit", PRIMARY + ext + pattern_bytes(20000, 4));
  const std::string data_name = with_extension("s", kind->data_extension);
  const std::string failed = c.failed_output == "DATA" ? data_name : c.failed_output;
  const bool over_earlier = std::string(c.label).ends_with("OverEarlier");
  const std::vector<std::string> outputs = {"s.hdr", "s.hdx", data_name};
  if (over_earlier) {
    for (const std::string& output : outputs) write_file(output, "earlier " + output);
  }

  RunResult run = run_program({.input = answers(*kind, "s.fit"), .file_size_limit = c.limit});

  std::string said = SPLIT_PROMPT + kind->directory_prompt + "\r";
  if (failed == data_name) said += SPLIT_STARTED;  // no end-of-file report after it
  said += "Can't write " + failed + "\n";
  EXPECT_EQ(run.output, transcript(said, true));
  for (const std::string& output : outputs) {
    if (over_earlier) {
      EXPECT_EQ(read_file(output), "earlier " + output);
    } else {
      EXPECT_FALSE(file_exists(output)) << output;
    }
  }
  EXPECT_TRUE(hidden_files_in(".").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Split, WriteFailureTest,
    ::testing::Combine(::testing::Values(WriteFailureCase{"Hdr", 1000, "s.hdr"},
                                         WriteFailureCase{"Hdx", 4000, "s.hdx"},
                                         WriteFailureCase{"Data", 10000, "DATA"},
                                         WriteFailureCase{"HdxOverEarlier", 4000, "s.hdx"},
                                         WriteFailureCase{"DataOverEarlier", 10000, "DATA"}),
                       ::testing::Values(&TABLE_SPLIT, &COMPRESSED_SPLIT)),
    [](const ::testing::TestParamInfo<std::tuple<WriteFailureCase, const SplitKind*>>& info) {
      return std::string(std::get<0>(info.param).label) + "Choice" +
             std::to_string(std::get<1>(info.param)->choice);
    });

}  // namespace

// The cycle the text header exists for: choice 2 writes a FITS file's
// header as text, the text is edited, choice 11 makes a header of it and
// choice 6 joins that with the data of choice 3. Files made by astropy,
// results judged by astropy and fitsverify.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "extraction_dialogue.h"
#include "fits_oracles.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

Lines split_lines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool is_end_line(const std::string& line) {
  std::string field = line.substr(0, 8);
  field.resize(8, ' ');
  return field == "END     ";
}

size_t end_line_of(const Lines& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_end_line(lines[i])) return i;
  }
  return lines.size();
}

// The header an edited text stands for: its lines through END as cards,
// blank-padded to the end of END's block.
std::string header_of_lines(const Lines& lines) {
  std::string header;
  for (size_t i = 0; i <= end_line_of(lines) && i < lines.size(); ++i) header += card(lines[i]);
  while (header.size() % 2880 != 0) header += card("");
  return header;
}

void insert_before_end(Lines& lines, size_t n, const std::string& prefix) {
  Lines added;
  for (size_t i = 0; i < n; ++i) added.push_back(prefix + std::to_string(i));
  lines.insert(lines.begin() + static_cast<long>(end_line_of(lines)), added.begin(), added.end());
}

// What an edit must give besides a valid header of its lines.
enum class Expect {
  valid,                      // no more than that
  source_header,              // the source's header, byte for byte
  same_blocks_when_one,       // a one-block header stays one block
  one_block_fewer_when_more,  // a header of several blocks loses one
};

struct Edit {
  const char* name;
  std::function<void(Lines&)> apply;
  Expect expect;
  const char* line_end = "\r\n";
};

const std::vector<Edit>& edits() {
  static const std::vector<Edit> all = {
      {"Unchanged", [](Lines&) {}, Expect::source_header},
      {"OneCardAdded", [](Lines& l) { insert_before_end(l, 1, "COMMENT added by hand "); },
       Expect::same_blocks_when_one},
      {"FortyCardsAdded", [](Lines& l) { insert_before_end(l, 40, "HISTORY added by hand "); },
       Expect::valid},
      // The filler keywords and HISTORY cards go; the header needs a block
      // fewer when it had more than one.
      {"CardsRemoved",
       [](Lines& l) {
         Lines kept;
         for (const std::string& line : l) {
           if (line.rfind("KEY", 0) != 0 && line.rfind("HISTORY", 0) != 0) {
             kept.push_back(line);
           }
         }
         l = kept;
       },
       Expect::one_block_fewer_when_more},
      {"TrailingBlanksTrimmed",
       [](Lines& l) {
         for (std::string& line : l) line.erase(line.find_last_not_of(' ') + 1);
       },
       Expect::source_header},
      {"LfLineEnds", [](Lines&) {}, Expect::source_header, "\n"},
  };
  return all;
}

struct CycleCase {
  const char* fixture;
  size_t edit;
};

void PrintTo(const CycleCase& c, std::ostream* os) {
  *os << c.fixture << " " << edits()[c.edit].name;
}

class TextEditCycle : public testing::TestWithParam<CycleCase> {};

TEST_P(TextEditCycle, GivesAValidFileWithTheSameDataAndEndInTheLastBlock) {
  REQUIRE_FITS_ORACLES();
  const CycleCase& c = GetParam();
  const Edit& edit = edits()[c.edit];
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  make_fits_fixture(c.fixture, dir / "t.fit");
  const std::string source = read_file(dir / "t.fit");
  const std::vector<HduOffsets> hdus = astropy_offsets(dir / "t.fit");
  ASSERT_FALSE(hdus.empty());
  const size_t source_header = hdus[0].data;

  RunResult first = run_choices(choice_input(2, "t.fit") + choice_input(3, "t.fit"));
  EXPECT_EQ(first.output.find("Did not create file."), std::string::npos) << first.output;
  Lines lines = split_lines(read_file(dir / "t.txt"));
  ASSERT_EQ(lines.size(), source_header / 80);
  edit.apply(lines);
  std::string text;
  for (const std::string& line : lines) text += line + edit.line_end;
  write_file(dir / "t.txt", text);

  RunResult second = run_choices(choice_input(11, "t.txt") + "6\nt.hdr\nt.img\nout/\n ");
  EXPECT_EQ(second.output.find("Did not create file."), std::string::npos) << second.output;

  const std::string header = read_file(dir / "t.hdr");
  EXPECT_EQ(header, header_of_lines(lines));
  const size_t blocks = header.size() / 2880;
  ASSERT_EQ(header.size() % 2880, 0u);
  const size_t end_card = end_line_of(lines);
  ASSERT_LT(end_card, lines.size());
  EXPECT_EQ(end_card / 36 + 1, blocks) << "END is not in the last block";
  switch (edit.expect) {
    case Expect::valid:
      break;
    case Expect::source_header:
      EXPECT_EQ(header, source.substr(0, source_header));
      break;
    case Expect::same_blocks_when_one:
      if (source_header == 2880) {
        EXPECT_EQ(blocks, 1u);
      }
      break;
    case Expect::one_block_fewer_when_more:
      if (source_header > 2880) {
        EXPECT_EQ(blocks, source_header / 2880 - 1);
      }
      break;
  }

  const std::string joined = read_file(dir / "out/t.fit");
  EXPECT_EQ(joined.substr(header.size()), source.substr(source_header));
  EXPECT_TRUE(astropy_opens(dir / "out/t.fit"));
  EXPECT_TRUE(fitsverify_passes(dir / "out/t.fit"));
  EXPECT_TRUE(astropy_same_data(dir / "out/t.fit", dir / "t.fit"));
}

std::vector<CycleCase> cycle_cases() {
  std::vector<CycleCase> cases;
  for (const char* fixture : {"image_one_block", "image_multiblock"}) {
    for (size_t edit = 0; edit < edits().size(); ++edit) cases.push_back({fixture, edit});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextEditCycle, testing::ValuesIn(cycle_cases()),
                         [](const testing::TestParamInfo<CycleCase>& info) {
                           return std::string(info.param.fixture) + "_" +
                                  edits()[info.param.edit].name;
                         });

class Column80 : public testing::TestWithParam<const char*> {};

// Strings that end in column 80 keep their closing quote through the text:
// choice 2 then 11 gives back the header byte for byte, and only those
// cards have lines of 80 characters.
TEST_P(Column80, TextFormKeepsTheClosingQuote) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  make_fits_fixture(GetParam(), dir / "t.fit");
  const std::string source = read_file(dir / "t.fit");
  const std::vector<HduOffsets> hdus = astropy_offsets(dir / "t.fit");
  ASSERT_FALSE(hdus.empty());
  const std::string header = source.substr(0, hdus[0].data);

  RunResult run = run_choices(choice_input(2, "t.fit") + choice_input(11, "t.txt", "out") +
                              choice_input(3, "t.fit") + "6\nout/t.hdr\nt.img\nout/\n ");
  EXPECT_EQ(run.output.find("Did not create file."), std::string::npos) << run.output;

  const Lines lines = split_lines(read_file(dir / "t.txt"));
  ASSERT_EQ(lines.size(), header.size() / 80);
  size_t quotes_in_80 = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const char last = header[i * 80 + 79];
    EXPECT_EQ(lines[i].size(), last > ' ' && last <= '~' ? 80u : 79u);
    if (last == '\'') ++quotes_in_80;
  }
  EXPECT_GT(quotes_in_80, 0u) << "the fixture has no string ending in column 80";
  EXPECT_EQ(read_file(dir / "out/t.hdr"), header);
  EXPECT_EQ(read_file(dir / "out/t.fit"), source);
  EXPECT_TRUE(fitsverify_passes(dir / "out/t.fit"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Column80, testing::Values("long_string", "continue_string"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace

// Runs read and summed by two threads: the sum of every run, of any length
// and at any offset, is that of its words added one by one; a run the file
// cannot give fails as the end of the data, and the reader serves the next.
#include "fits/summing_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "files/stream.h"
#include "test_support.h"

namespace {

// One word at a time, the carry taken back at once; a last, incomplete word
// with zeros after it.
uint32_t reference_sum(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = 0;
    for (size_t j = 0; j < 4; ++j) {
      const unsigned char byte =
          i + j < bytes.size() ? static_cast<unsigned char>(bytes[i + j]) : 0;
      word = (word << 8) | byte;
    }
    const uint32_t before = sum;
    sum += word;
    if (sum < before) ++sum;
  }
  return sum;
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

struct SummedRun {
  size_t offset;
  size_t length;
};

struct PieceCase {
  const char* name;
  size_t piece_size;
  size_t file_size;
  std::vector<SummedRun> runs;  // summed one after another by the same reader
};

void PrintTo(const PieceCase& c, std::ostream* out) { *out << c.name; }

class SummingReaderRuns : public ::testing::TestWithParam<PieceCase> {};

TEST_P(SummingReaderRuns, EveryRunSumsAsItsWordsOneByOne) {
  const PieceCase& c = GetParam();
  TempDir dir;
  const std::string bytes = random_bytes(c.file_size, 20);
  // A file as it stands is read by both threads at once, each at its own
  // offset; decoded data one piece after another through the stream.
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "decoded" : "as it stands");
    write_file("data", compressed ? gzip_of(bytes) : bytes);
    Stream source;
    ASSERT_TRUE(source.open("data", StreamMode::read_binary));
    ASSERT_TRUE(source.decode_if_compressed());
    ASSERT_EQ(source.is_decoded(), compressed);
    SummingReader reader(source, c.piece_size);
    for (const SummedRun& run : c.runs) {
      SCOPED_TRACE(std::to_string(run.offset) + "+" + std::to_string(run.length));
      // Between runs the stream is the caller's own, as the walk through a
      // file's HDUs uses it.
      char first = 0;
      ASSERT_TRUE(source.seek(0));
      ASSERT_EQ(source.read(&first, 1), 1u);
      EXPECT_EQ(first, bytes[0]);
      ASSERT_TRUE(source.seek(static_cast<int64_t>(run.offset)));
      uint32_t sum = 0xDEADBEEFu;
      ASSERT_TRUE(reader.sum(static_cast<int64_t>(run.length), sum));
      EXPECT_EQ(sum, reference_sum(bytes.substr(run.offset, run.length)));
      EXPECT_EQ(source.position(), static_cast<int64_t>(run.offset + run.length));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pieces, SummingReaderRuns,
                         ::testing::Values(
                             // Pieces of a few words, so that runs of many pieces stay small:
                             // runs of none, one word or part of one, a piece and a byte either
                             // side of one, many pieces with the run's last word cut short, and
                             // runs starting off a word's boundary in the file.
                             PieceCase{"TinyPieces",
                                       16,
                                       9000,
                                       {{0, 0},
                                        {0, 1},
                                        {0, 3},
                                        {0, 4},
                                        {5, 15},
                                        {5, 16},
                                        {5, 17},
                                        {0, 2880},
                                        {2880, 2880 * 2},
                                        {7, 8993},
                                        {3, 35},
                                        {100, 0}}},
                             // A piece size that is not whole words is made whole: the pieces'
                             // sums still add up to the run's.
                             PieceCase{"PiecesOfOddSize", 7, 4000, {{0, 4000}, {1, 3999}, {2, 27}}},
                             // The program's own piece size, on runs of several pieces.
                             PieceCase{"ThePrograms",
                                       SummingReader::PIECE_SIZE,
                                       3 * SummingReader::PIECE_SIZE + 2880,
                                       {{0, 3 * SummingReader::PIECE_SIZE + 2880},
                                        {2880, SummingReader::PIECE_SIZE},
                                        {2880, SummingReader::PIECE_SIZE + 1},
                                        {1, 2 * SummingReader::PIECE_SIZE}}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShortCase {
  const char* name;
  size_t offset;  // where the run begins
  size_t length;
  size_t cut_to;  // the file's size: 1024 bytes, 64 pieces of 16, cut short here
};

const std::vector<ShortCase> SHORT_CASES = {
    {"AtItsStart", 1024, 16 * 10, 1024},    {"InsideAPiece", 0, 1024, 16 * 20 + 5},
    {"AtTheEndOfAPiece", 0, 1024, 16 * 21}, {"BeforeItsLastByte", 0, 1024, 1023},
    {"InARunOfOnePiece", 0, 16, 10},
};

TEST(SummingReader, ARunPastTheEndOfTheFileFailsAsItsEndAndTheNextRunIsSummed) {
  for (const ShortCase& c : SHORT_CASES) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string bytes = random_bytes(1024, 3).substr(0, c.cut_to);
    write_file("data", bytes);
    Stream source;
    ASSERT_TRUE(source.open("data", StreamMode::read_binary));
    SummingReader reader(source, 16);
    ASSERT_TRUE(source.seek(static_cast<int64_t>(c.offset)));
    uint32_t sum = 12345;
    errno = ENOENT;
    EXPECT_FALSE(reader.sum(static_cast<int64_t>(c.length), sum));
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(source.eof());
    EXPECT_FALSE(source.read_failed());

    ASSERT_TRUE(source.seek(0));
    ASSERT_TRUE(reader.sum(static_cast<int64_t>(c.cut_to), sum));
    EXPECT_EQ(sum, reference_sum(bytes));
  }
}

}  // namespace

// The progress line of long copies, in every width a terminal may have.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "files/progress.h"

namespace {

constexpr uint64_t MIB = 1024 * 1024;
constexpr uint64_t GIB = 1024 * MIB;

struct LineCase {
  const char* name;
  size_t columns;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ProgressLine : public testing::TestWithParam<LineCase> {};

// 1.5 GiB of 4 GiB in 2 s: the whole line where there is room for it, and
// ever shorter forms where there is not, each leaving the last column free.
TEST_P(ProgressLine, IsTheLongestFormThatLeavesTheLastColumnFree) {
  const LineCase& c = GetParam();
  const std::string line = CopyProgress::line(GIB + GIB / 2, 4 * GIB, 2.0, c.columns);
  EXPECT_EQ(line, c.line);
  if (c.columns > 0) {
    EXPECT_LT(line.size(), c.columns);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ProgressLine,
    testing::Values(LineCase{"Untold", 0, "  1.50 GiB of 4.00 GiB (37%), 768.00 MiB/s"},
                    LineCase{"Eighty", 80, "  1.50 GiB of 4.00 GiB (37%), 768.00 MiB/s"},
                    LineCase{"JustWideEnough", 43, "  1.50 GiB of 4.00 GiB (37%), 768.00 MiB/s"},
                    LineCase{"OneTooFew", 42, "  1.50 GiB of 4.00 GiB (37%)"},
                    LineCase{"Forty", 40, "  1.50 GiB of 4.00 GiB (37%)"},
                    LineCase{"Twenty", 20, "  1.50 GiB (37%)"},
                    LineCase{"Sixteen", 16, "1.50 GiB (37%)"}, LineCase{"Ten", 10, "37%"},
                    LineCase{"Three", 3, "37"}, LineCase{"One", 1, ""}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Without a total (a source whose size can't be told) there is no percent.
TEST(ProgressLine, WithoutATotalShortensToTheBytesCopied) {
  EXPECT_EQ(CopyProgress::line(3 * MIB, 0, 1.0, 0), "  3.00 MiB, 3.00 MiB/s");
  EXPECT_EQ(CopyProgress::line(3 * MIB, 0, 1.0, 20), "  3.00 MiB");
  EXPECT_EQ(CopyProgress::line(3 * MIB, 0, 1.0, 10), "3.00 MiB");
}

}  // namespace

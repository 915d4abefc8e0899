// The Windows interpreter's reading of the batch file's copy line: quoted
// names, '%%' as one '%'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/windows_console.h"

namespace {

struct BatchLineCase {
  const char* line;
  bool valid;
  std::vector<std::string> sources;
  std::string destination;
};

TEST(WindowsBatchCopyLine, QuotedNamesAndDoubledPercent) {
  const std::vector<BatchLineCase> cases = {
      {"copy a.hdr+a.img/b a.fit", true, {"a.hdr", "a.img"}, "a.fit"},
      {"copy a:x.hdr+b:\\d\\x.hdx+x.tab/b C:\\out\\x.fit", true,
       {"a:x.hdr", "b:\\d\\x.hdx", "x.tab"}, "C:\\out\\x.fit"},
      {"copy \"a+b.hdr\"+\"a&b.img\"/b \"o&x.fit\"", true, {"a+b.hdr", "a&b.img"}, "o&x.fit"},
      {"copy \"my file.hdr\"+\"x/b y.img\"/b \"my file.fit\"", true,
       {"my file.hdr", "x/b y.img"}, "my file.fit"},
      {"copy \"%%PATH%%.hdr\"+\"100%%.img\"/b \"%%PATH%%.fit\"", true,
       {"%PATH%.hdr", "100%.img"}, "%PATH%.fit"},
      {"copy a.hdr+a.img/b", false, {}, ""},
      {"copy a.hdr+/b x.fit", false, {}, ""},
      {"copy \"a.hdr+a.img/b x.fit", false, {}, ""},
      {"copy %PATH%.hdr+a.img/b x.fit", false, {}, ""},
      {"copy a.hdr+a.img/b x.fit\r\n", false, {}, ""},
      {"del a.hdr", false, {}, ""},
  };
  for (const BatchLineCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<CopyLine> line = parse_batch_copy_line(c.line);
    ASSERT_EQ(line.has_value(), c.valid);
    if (!line) continue;
    EXPECT_EQ(line->sources, c.sources);
    EXPECT_EQ(line->destination, c.destination);
  }
}

}  // namespace

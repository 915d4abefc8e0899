// Headers far longer than ten blocks, as today's pipelines write them, made
// by astropy and taken through every choice of the menu and every
// operation of the command line; headers that end without END; and a
// header of 100,000 cards read in the memory of a one-block one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extraction_dialogue.h"
#include "fits_oracles.h"
#include "test_support.h"

namespace {

// One operation: its menu choice, its command-line name, its inputs and the
// directory its outputs go to.
struct Step {
  int choice;
  const char* operation;
  std::vector<std::string> inputs;
  std::string directory;
};

// Every operation once: the image's header and data, the text back into a
// header, the joins of the pieces; the table and the compressed image split
// and joined.
const std::vector<Step>& steps() {
  static const std::vector<Step> all = {
      {1, "hdr", {"l.fit"}, "pi"},
      {2, "txt", {"l.fit"}, "pi"},
      {3, "img", {"l.fit"}, "pi"},
      {4, "ibg", {"l.fit"}, "pi"},
      {5, "dat", {"l.fit"}, "pi"},
      {11, "txt2hdr", {"pi/l.txt"}, "re"},
      {6, "join", {"pi/l.hdr", "pi/l.img"}, "jo"},
      {7, "split-tab", {"t.fit"}, "pi"},
      {8, "join-tab", {"pi/t.hdr", "pi/t.hdx", "pi/t.tab"}, "jo"},
      {9, "split-imq", {"c.fit"}, "pi"},
      {10, "join-imq", {"pi/c.hdr", "pi/c.hdx", "pi/c.imq"}, "jo"},
  };
  return all;
}

enum class Front { menu, command_line };
void PrintTo(Front front, std::ostream* os) {
  *os << (front == Front::menu ? "menu" : "command line");
}

class LongHeaders : public testing::TestWithParam<Front> {};

// Where astropy puts the headers and the data of a fixture: the primary
// header ends at `first`, the extension's (when there is one) at `second`.
struct Cut {
  size_t first = 0;
  size_t second = 0;
};

Cut cut_of(const std::string& path, size_t hdus) {
  const std::vector<HduOffsets> offsets = astropy_offsets(path);
  EXPECT_EQ(offsets.size(), hdus) << path;
  Cut cut;
  if (!offsets.empty()) cut.first = offsets[0].data;
  if (offsets.size() > 1) {
    EXPECT_EQ(offsets[1].header, cut.first) << path;
    cut.second = offsets[1].data;
  }
  return cut;
}

TEST_P(LongHeaders, EveryOperationCutsAtAstropysOffsetsAndJoinsBackByteForByte) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  make_fits_fixture("long_header_image", dir / "l.fit");
  make_fits_fixture("long_headers_table", dir / "t.fit");
  make_fits_fixture("long_headers_compressed", dir / "c.fit");
  for (const char* sub : {"pi", "re", "jo"}) std::filesystem::create_directory(dir / sub);
  const Cut image = cut_of(dir / "l.fit", 1);
  const Cut table = cut_of(dir / "t.fit", 2);
  const Cut compressed = cut_of(dir / "c.fit", 2);
  // The fixtures are what they say: every header past ten blocks.
  ASSERT_GT(image.first, 28800u);
  for (const Cut& cut : {table, compressed}) {
    ASSERT_GT(cut.first, 28800u);
    ASSERT_GT(cut.second - cut.first, 28800u);
  }

  if (GetParam() == Front::menu) {
    std::string input;
    for (const Step& step : steps()) {
      input += std::to_string(step.choice) + "\n";
      for (const std::string& name : step.inputs) input += name + "\n";
      input += step.directory + "\n ";
    }
    RunResult run = run_choices(input);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output.find("Did not create file."), std::string::npos) << run.output;
    size_t done = 0;
    for (size_t at = 0; (at = run.output.find(DONE, at)) != std::string::npos; at += DONE.size()) {
      ++done;
    }
    EXPECT_EQ(done, steps().size());
  } else {
    for (const Step& step : steps()) {
      std::vector<std::string> args = {step.operation, "-d", step.directory};
      args.insert(args.end(), step.inputs.begin(), step.inputs.end());
      CommandResult run = run_command({.args = args, .directory = dir.path().string()});
      EXPECT_EQ(run.exit_status, 0) << step.operation;
      EXPECT_EQ(run.err, "") << step.operation;
    }
  }

  const std::string l = read_file(dir / "l.fit");
  const std::string l_header = l.substr(0, image.first);
  EXPECT_EQ(read_file(dir / "pi/l.hdr"), l_header);
  EXPECT_EQ(read_file(dir / "pi/l.txt"), as_txt(l_header));
  for (const char* name : {"pi/l.img", "pi/l.ibg", "pi/l.dat"}) {
    EXPECT_EQ(read_file(dir / name), l.substr(image.first)) << name;
  }
  // Every byte of astropy's cards is printable: the text gives the header back.
  EXPECT_EQ(read_file(dir / "re/l.hdr"), l_header);
  EXPECT_EQ(read_file(dir / "jo/l.fit"), l);

  const std::string t = read_file(dir / "t.fit");
  EXPECT_EQ(read_file(dir / "pi/t.hdr"), t.substr(0, table.first));
  EXPECT_EQ(read_file(dir / "pi/t.hdx"), t.substr(table.first, table.second - table.first));
  EXPECT_EQ(read_file(dir / "pi/t.tab"), t.substr(table.second));
  EXPECT_EQ(read_file(dir / "jo/t.fit"), t);

  const std::string c = read_file(dir / "c.fit");
  EXPECT_EQ(read_file(dir / "pi/c.hdr"), c.substr(0, compressed.first));
  EXPECT_EQ(read_file(dir / "pi/c.hdx"),
            c.substr(compressed.first, compressed.second - compressed.first));
  EXPECT_EQ(read_file(dir / "pi/c.imq"), c.substr(compressed.second));
  EXPECT_EQ(read_file(dir / "jo/c.fit"), c);
}

INSTANTIATE_TEST_SUITE_P(BothFronts, LongHeaders, testing::Values(Front::menu, Front::command_line),
                         [](const testing::TestParamInfo<Front>& info) {
                           return info.param == Front::menu ? "Menu" : "CommandLine";
                         });

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The program's own peak resident set: the high-water mark of its process,
// read while it waits at the menu once `choices` are done (their `outcomes`
// outcome lines shown). The rusage of a forked child would also count the
// test process it was forked from, many MiB more than the program.
long peak_rss_kib_after(const std::string& choices, size_t outcomes) {
  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    ::execl(FITSPARTS_BINARY, FITSPARTS_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  EXPECT_EQ(::write(to_child[1], choices.data(), choices.size()),
            static_cast<ssize_t>(choices.size()));
  std::string output;
  char buffer[65536];
  long peak = -1;
  while (peak < 0) {
    pollfd ready{from_child[0], POLLIN, 0};
    if (::poll(&ready, 1, 60000) <= 0) break;
    const ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
    if (occurrences(output, KEY_PROMPT) < outcomes || !output.ends_with(MENU_TEXT)) continue;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) peak = std::stol(line.substr(6));
    }
  }
  EXPECT_EQ(output.find("Did not create file."), std::string::npos) << output;
  EXPECT_EQ(::write(to_child[1], "0\n", 2), 2);
  ::close(to_child[1]);
  while (::read(from_child[0], buffer, sizeof buffer) > 0) {
  }
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return peak;
}

// A header is read as it goes, card by card, whatever its length: a header
// of 100,000 cards (8 MB) through choices 1, 2, 3 and 11 takes no more
// memory than a header of one block does.
TEST(LongHeaders, AHundredThousandCardsInTheMemoryOfOneBlock) {
  TempDir dir;
  const std::string data = pattern_bytes(5000, 4);
  const std::string big = long_header(100000);
  write_file(dir / "small.fit", ONE_BLOCK + data);
  write_file(dir / "big.fit", big + data);
  std::filesystem::create_directory(dir / "re");
  auto peak_of = [](const std::string& base) {
    return peak_rss_kib_after(choice_input(1, base + ".fit") + choice_input(2, base + ".fit") +
                                  choice_input(3, base + ".fit") + "11\n" + base + ".txt\nre\n ",
                              4);
  };
  const long small_peak = peak_of("small");
  const long big_peak = peak_of("big");

  EXPECT_EQ(read_file(dir / "big.hdr"), big);
  EXPECT_EQ(read_file(dir / "big.txt"), as_txt(big));
  EXPECT_EQ(read_file(dir / "big.img"), data);
  EXPECT_EQ(read_file(dir / "re/big.hdr"), big);

  ASSERT_GT(small_peak, 0);
  ASSERT_GT(big_peak, 0);
  RecordProperty("peak_rss_kib_100000_cards", std::to_string(big_peak));
  RecordProperty("peak_rss_kib_one_block", std::to_string(small_peak));
  // Holding the header, or its text, would take 8 MB more.
  EXPECT_LT(big_peak, small_peak + 2048)
      << "peak RSS " << big_peak << " KiB against " << small_peak << " KiB for a one-block header";
}

// On the command line too, a header without END is refused and nothing is
// made; a split whose extension has no END keeps the primary's .HDR.
struct NoEndCase {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> made;  // beside the sources
};

void PrintTo(const NoEndCase& c, std::ostream* os) { *os << c.label; }

class CommandLineNoEnd : public testing::TestWithParam<NoEndCase> {};

const std::string PRIMARY =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    0", "EXTEND  =                    T", "END"});

TEST_P(CommandLineNoEnd, IsAFailureNamingTheSource) {
  const NoEndCase& c = GetParam();
  TempDir dir;
  // A primary header cut short before its END, and an extension header that
  // runs to the end of the file without one.
  std::string cut = card("SIMPLE  =                    T");
  for (int i = 0; i < 500; ++i) cut += card("HISTORY no end in sight " + std::to_string(i));
  write_file(dir / "h.fit", cut);
  std::string extension = card("XTENSION= 'BINTABLE'           / COMPRESSED image");
  for (int i = 0; i < 400; ++i) extension += card("COMMENT no end " + std::to_string(i));
  write_file(dir / "e.fit", PRIMARY + extension);

  CommandResult run = run_command({.args = c.args, .directory = dir.path().string()});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "fitsparts: There is no END card in " + c.args.back() + "\n");
  std::vector<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    present.push_back(entry.path().filename().string());
  }
  std::vector<std::string> expected = {"e.fit", "h.fit"};
  expected.insert(expected.end(), c.made.begin(), c.made.end());
  std::sort(present.begin(), present.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(present, expected);
  if (!c.made.empty()) {
    EXPECT_EQ(read_file(dir / "e.hdr"), PRIMARY);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineNoEnd,
    testing::Values(NoEndCase{"Hdr", {"hdr", "h.fit"}, {}}, NoEndCase{"Txt", {"txt", "h.fit"}, {}},
                    NoEndCase{"Img", {"img", "h.fit"}, {}}, NoEndCase{"Ibg", {"ibg", "h.fit"}, {}},
                    NoEndCase{"Dat", {"dat", "h.fit"}, {}},
                    NoEndCase{"SplitTab", {"split-tab", "h.fit"}, {}},
                    NoEndCase{"SplitImq", {"split-imq", "h.fit"}, {}},
                    NoEndCase{"SplitTabExtension", {"split-tab", "e.fit"}, {"e.hdr"}},
                    NoEndCase{"SplitImqExtension", {"split-imq", "e.fit"}, {"e.hdr"}}),
    [](const testing::TestParamInfo<NoEndCase>& info) { return info.param.label; });

}  // namespace

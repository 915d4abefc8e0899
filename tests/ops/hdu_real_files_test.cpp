// The HDU operations of the command line on files written by a real FITS
// library: list against astropy's own offsets, every HDU's pieces against
// the bytes at those offsets, split and join back byte for byte, and an
// extension header edited as text and joined back, judged by astropy and
// fitsverify.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fits_oracles.h"
#include "test_support.h"

namespace {

struct ListedHdu {
  size_t number, header_offset, header_length, data_offset, data_length;
};

// The number that follows `key` at or after `at` in a JSON text; npos when
// there is none.
size_t number_after(const std::string& json, const std::string& key, size_t& at) {
  at = json.find("\"" + key + "\": ", at);
  if (at == std::string::npos) return std::string::npos;
  at += key.size() + 4;
  return std::stoul(json.substr(at, 20));
}

// The HDUs of list --json, by the numbers each HDU's object holds.
std::vector<ListedHdu> listed_hdus(const std::string& json) {
  std::vector<ListedHdu> all;
  for (size_t at = 0;;) {
    ListedHdu hdu;
    hdu.number = number_after(json, "number", at);
    if (at == std::string::npos) break;
    hdu.header_offset = number_after(json, "header_offset", at);
    hdu.header_length = number_after(json, "header_length", at);
    hdu.data_offset = number_after(json, "data_offset", at);
    hdu.data_length = number_after(json, "data_length", at);
    if (at == std::string::npos) break;
    all.push_back(hdu);
  }
  return all;
}

CommandResult fitsparts(std::vector<std::string> args, int seconds = 60) {
  return run_command({.args = std::move(args), .time_limit_seconds = seconds});
}

// list --json gives astropy's offsets for every HDU.
void expect_listing_matches_astropy(const std::string& path, const std::vector<HduOffsets>& hdus,
                                    int seconds = 60) {
  const CommandResult list = fitsparts({"list", "--json", path}, seconds);
  ASSERT_EQ(list.exit_status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  const std::vector<ListedHdu> listed = listed_hdus(list.out);
  ASSERT_EQ(listed.size(), hdus.size());
  for (size_t i = 0; i < hdus.size(); ++i) {
    ASSERT_EQ(listed[i].number, i);
    ASSERT_EQ(listed[i].header_offset, hdus[i].header) << "HDU " << i;
    ASSERT_EQ(listed[i].header_length, hdus[i].data - hdus[i].header) << "HDU " << i;
    ASSERT_EQ(listed[i].data_offset, hdus[i].data) << "HDU " << i;
    ASSERT_EQ(listed[i].data_length, hdus[i].data_span) << "HDU " << i;
  }
}

// Each HDU chosen by number gives its header, as bytes and as text, and its
// data area, equal to the bytes at astropy's offsets.
void expect_pieces_at_offsets(const TempDir& dir, const std::string& source,
                              const std::vector<HduOffsets>& hdus,
                              const std::vector<size_t>& numbers) {
  std::vector<std::string> hdr = {"hdr", "-d", "pi"}, img = {"img", "-d", "pi"},
                           txt = {"txt", "-d", "pi"};
  for (size_t n : numbers) {
    for (auto* args : {&hdr, &img, &txt}) args->push_back("x.fits[" + std::to_string(n) + "]");
  }
  std::filesystem::create_directory(dir / "pi");
  for (const auto& args : {hdr, img, txt}) {
    const CommandResult run = fitsparts(args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  for (size_t n : numbers) {
    const std::string base = dir / ("pi/x." + std::to_string(n));
    const std::string header = source.substr(hdus[n].header, hdus[n].data - hdus[n].header);
    EXPECT_EQ(read_file(base + ".hdr"), header) << n;
    EXPECT_EQ(read_file(base + ".img"), source.substr(hdus[n].data, hdus[n].data_span)) << n;
    EXPECT_EQ(read_file(base + ".txt").size(), header.size() / 80 * 81) << n;
  }
}

// split, then join of the manifest: the same bytes.
void expect_split_and_join_give_the_source(const TempDir& dir, const std::vector<HduOffsets>& hdus,
                                           int seconds = 60,
                                           std::optional<long> open_files_limit = {}) {
  std::filesystem::create_directory(dir / "pieces");
  const CommandResult split = run_command({.args = {"split", "-d", "pieces", "x.fits"},
                                           .open_files_limit = open_files_limit,
                                           .time_limit_seconds = seconds});
  ASSERT_EQ(split.exit_status, 0) << split.err;
  EXPECT_EQ(split.err, "");
  // The manifest lists every piece, in file order, with its size.
  std::string manifest;
  for (size_t i = 0; i < hdus.size(); ++i) {
    const std::string n = std::to_string(i);
    manifest += "x." + n + ".hdr " + std::to_string(hdus[i].data - hdus[i].header) + "\n";
    if (hdus[i].data_span > 0)
      manifest += "x." + n + ".dat " + std::to_string(hdus[i].data_span) + "\n";
  }
  EXPECT_EQ(read_file(dir / "pieces/x.parts"), manifest);
  const CommandResult join = fitsparts({"join", "pieces/x.parts"}, seconds);
  ASSERT_EQ(join.exit_status, 0) << join.err;
  EXPECT_EQ(join.err, "");
  EXPECT_TRUE(read_file(dir / "x.fit") == read_file(dir / "x.fits"));
}

class HduRealFiles : public testing::TestWithParam<const char*> {};

TEST_P(HduRealFiles, ListPiecesAndSplitJoinAgreeWithAstropy) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  make_fits_fixture(GetParam(), dir / "x.fits");
  const std::string source = read_file(dir / "x.fits");
  const std::vector<HduOffsets> hdus = astropy_offsets(dir / "x.fits");
  ASSERT_FALSE(hdus.empty());
  expect_listing_matches_astropy("x.fits", hdus);
  std::vector<size_t> every;
  for (size_t i = 0; i < hdus.size(); ++i) every.push_back(i);
  expect_pieces_at_offsets(dir, source, hdus, every);
  expect_split_and_join_give_the_source(dir, hdus);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HduRealFiles,
                         testing::Values("image_one_block", "primary_only", "image_extension",
                                         "bintable_heap", "ascii_table", "compressed",
                                         "random_groups", "same_extname", "image_with_extensions",
                                         "image_multiblock", "long_header_image",
                                         "long_headers_table", "long_headers_compressed"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// An extension's header taken out as text, edited, made a header again and
// joined back with the other pieces: the file has the same data, and both
// oracles take it.
class EditedExtension : public testing::TestWithParam<const char*> {};

TEST_P(EditedExtension, JoinsBackIntoAValidFileWithTheSameData) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  make_fits_fixture(GetParam(), dir / "x.fits");
  const std::vector<HduOffsets> hdus = astropy_offsets(dir / "x.fits");
  ASSERT_GE(hdus.size(), 2u);
  const std::string last = std::to_string(hdus.size() - 1);
  std::filesystem::create_directory(dir / "p");
  ASSERT_EQ(fitsparts({"split", "-d", "p", "x.fits"}).exit_status, 0);
  ASSERT_EQ(fitsparts({"txt", "-d", "p", "x.fits[" + last + "]"}).exit_status, 0);

  // A card added before END, as a person edits the text.
  std::string text = read_file(dir / ("p/x." + last + ".txt"));
  const size_t end = text.find("\r\nEND");
  ASSERT_NE(end, std::string::npos);
  text.insert(end + 2, "HISTORY   edited as text and joined back\r\n");
  write_file(dir / ("p/x." + last + ".txt"), text);
  const CommandResult made = fitsparts({"txt2hdr", "-f", "-d", "p", "p/x." + last + ".txt"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const std::string header = read_file(dir / ("p/x." + last + ".hdr"));
  ASSERT_NE(header.find("HISTORY   edited as text"), std::string::npos);
  // A header that grew a block needs its size in the manifest changed too.
  std::string manifest = read_file(dir / "p/x.parts");
  const std::string line = "x." + last + ".hdr ";
  const size_t at = manifest.find(line);
  ASSERT_NE(at, std::string::npos);
  manifest.replace(at, manifest.find('\n', at) - at, line + std::to_string(header.size()));
  write_file(dir / "p/x.parts", manifest);

  const CommandResult join = fitsparts({"join", "-o", "y.fits", "p/x.parts"});
  const std::string joined = join.exit_status == 2 ? "x.fit" : "y.fits";
  if (join.exit_status == 2) {
    // Without -o the join names its output after the manifest.
    ASSERT_EQ(fitsparts({"join", "p/x.parts"}).exit_status, 0);
  } else {
    ASSERT_EQ(join.exit_status, 0) << join.err;
  }
  EXPECT_TRUE(astropy_opens(dir / joined));
  EXPECT_TRUE(fitsverify_passes(dir / joined));
  EXPECT_TRUE(astropy_same_data(dir / "x.fits", dir / joined));
  EXPECT_NE(read_file(dir / joined).find("HISTORY   edited as text"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EditedExtension,
                         testing::Values("image_extension", "bintable_heap", "ascii_table",
                                         "compressed", "same_extname"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Fifty thousand HDUs: listed to the last, pieces of the first, a middle
// one and the last, and split and joined back whole by a run that may hold
// only 64 files open: the 100,001 outputs of the split wait for their
// common commit without a handle each.
TEST(HduRealFiles, FiftyThousandHdus) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  make_fits_fixture("many_hdus", dir / "x.fits");
  const std::string source = read_file(dir / "x.fits");
  const std::vector<HduOffsets> hdus = astropy_offsets(dir / "x.fits");
  ASSERT_EQ(hdus.size(), 50001u);
  expect_listing_matches_astropy("x.fits", hdus, 120);
  expect_pieces_at_offsets(dir, source, hdus, {0, 1, 25000, 50000});
  // By name and version, among 50,000 SCI: EXTVER 24999 is HDU 24999.
  const CommandResult by_name = fitsparts({"hdr", "x.fits[sci,24999]"});
  ASSERT_EQ(by_name.exit_status, 0) << by_name.err;
  EXPECT_EQ(read_file(dir / "x.24999.hdr"),
            source.substr(hdus[24999].header, hdus[24999].data - hdus[24999].header));
  expect_split_and_join_give_the_source(dir, hdus, 300, 64);
}

}  // namespace

// Output names: the last component of a path and the derived output name
// (the path a directory answer gives the host is in
// menu/menu_front_test.cpp).
#include "files/output_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct FilePartCase {
  std::string path;
  std::string last;
};

TEST(FilePart, LastComponentSplitAtColonBackslashAndSlash) {
  const std::vector<FilePartCase> cases = {
      {"spect008.hdr", "spect008.hdr"},
      {"a:\\fits\\spect008.hdr", "spect008.hdr"},
      {"b:spect008.img", "spect008.img"},
      {"c:/fits/x.hdr", "x.hdr"},
      {"/abs/path/f.fit", "f.fit"},
      {"../up/s.hdr", "s.hdr"},
      {"mixed\\a/b:c.txt", "c.txt"},
      {"runs\\\\of//separators::x.hdr", "x.hdr"},
      {"dir\\", "dir"},
      {"dir/", "dir"},
      {"c:", "c"},
      {":", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_part(c.path), c.last) << '"' << c.path << '"';
}

struct DeriveCase {
  std::string name;
  std::string ext;
  std::string output;
};

TEST(DeriveOutputName, LastThreeCharactersReplacedAndOnlyTheFileKept) {
  const std::vector<DeriveCase> cases = {
      {"spect008.fit", "txt", "spect008.txt"},
      {"b:spect008.fit", "img", "spect008.img"},
      {"a:\\fits\\spect008.fit", "hdr", "spect008.hdr"},
      {"spect008.fits", "hdr", "spect008.fhdr"},
      {"spect008.FIT", "ibg", "spect008.ibg"},
      {"abc", "hdr", "hdr"},
      {"ab", "hdr", "hdr"},
      {"a", "hdr", "hdr"},
      {"", "hdr", "hdr"},
      // '/' splits on this host, so the directories of the input go.
      {"c:/fits/x.fit", "hdr", "x.hdr"},
      {"/data/run1/x.fit", "tab", "x.tab"},
      {"dir/abc", "hdx", "hdx"},
      {"noext", "dat", "nodat"},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    derive_output_name(name, c.ext);
    EXPECT_EQ(name, c.output) << '"' << c.name << "\" with " << c.ext;
  }
}

TEST(DeriveOutputName, NamesOfAnyLengthAreNeitherCutNorOverflowed) {
  for (size_t length : {0, 1, 2, 3, 79, 80, 255, 4096}) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::string name;
    for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
    std::string derived = name;
    derive_output_name(derived, "hdr");
    const std::string expected = (length >= 3 ? name.substr(0, length - 3) : "") + "hdr";
    EXPECT_EQ(derived, expected);

    // With directories in front, only the final component remains, whole.
    if (length >= 3) {
      std::string with_dirs = "c:\\some\\dir/" + name;
      derive_output_name(with_dirs, "hdr");
      EXPECT_EQ(with_dirs, expected);
    }
  }
}

}  // namespace

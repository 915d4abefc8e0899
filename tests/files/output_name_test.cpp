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

struct ScriptNameCase {
  std::string input;
  std::string ext;
  std::string on_posix;    // only '/' separates
  std::string on_windows;  // '/', '\\' and ':' separate, as the system has it
};

TEST(ScriptOutputName, ExtensionFromTheLastDotReplacedInTheLastComponent) {
  const std::vector<ScriptNameCase> cases = {
      {"x.fits", "hdr", "x.hdr", "x.hdr"},
      {"x.fit", "hdr", "x.hdr", "x.hdr"},
      {"x.FITS", "img", "x.img", "x.img"},
      {"run7", "hdr", "run7.hdr", "run7.hdr"},
      {"x.fits.gz", "hdr", "x.hdr", "x.hdr"},
      {"x.fit.GZ", "txt", "x.txt", "x.txt"},
      {"x.gz", "hdr", "x.hdr", "x.hdr"},
      {"m.31.fits", "hdr", "m.31.hdr", "m.31.hdr"},
      {"x.", "hdr", "x.hdr", "x.hdr"},
      // A leading dot begins the name; it is no extension.
      {".hidden", "hdr", ".hidden.hdr", ".hidden.hdr"},
      {".h.fits", "img", ".h.img", ".h.img"},
      {".gz", "hdr", ".gz.hdr", ".gz.hdr"},
      {"dir/x.fits", "hdr", "x.hdr", "x.hdr"},
      {"/abs/.d/run7", "tab", "run7.tab", "run7.tab"},
      {"a.d/run7", "hdr", "run7.hdr", "run7.hdr"},
      {"a\\b.hdr", "fit", "a\\b.fit", "b.fit"},
      {"a:b.fits", "hdr", "a:b.hdr", "b.hdr"},
      {"c:\\fits\\spect008.fit", "hdr", "c:\\fits\\spect008.hdr", "spect008.hdr"},
      // On POSIX all after the last dot is the extension, a backslash too.
      {"a.b\\c", "hdr", "a.hdr", "c.hdr"},
  };
  const bool windows = host_separates('\\');
  for (const auto& c : cases) {
    EXPECT_EQ(script_output_name(c.input, c.ext), windows ? c.on_windows : c.on_posix)
        << '"' << c.input << '"';
  }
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

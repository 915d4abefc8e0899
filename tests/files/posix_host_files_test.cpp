// How a name reaches the POSIX host's file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/output_name.h"

namespace {

struct HostPathCase {
  std::string name;
  std::string path;
};

TEST(HostPath, EveryBackslashBecomesASlash) {
  const std::vector<HostPathCase> cases = {
      {"", ""},
      {"plain.fit", "plain.fit"},
      {"a\\b\\c.fit", "a/b/c.fit"},
      {"c:\\fits\\spect008.hdr", "c:/fits/spect008.hdr"},
      {"c:\\fits/spect008.hdr", "c:/fits/spect008.hdr"},
      {"\\\\", "//"},
      {"already/slashes", "already/slashes"},
      {std::string(4096, '\\'), std::string(4096, '/')},
  };
  for (const auto& c : cases) EXPECT_EQ(host_path(c.name), c.path) << '"' << c.name << '"';
}

}  // namespace

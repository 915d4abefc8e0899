// On every host: the sweep of a directory's leftover hidden files takes the
// ones no run holds and leaves the one a live output holds, and names of
// any other form.
#include "files/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/stream.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_of(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(fs::path(path).filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HiddenFileSweep, TakesWhatNoRunHoldsAndLeavesWhatALiveOutputHolds) {
  const HiddenFilesOnly hidden_files_only;
  TempDir dir;
  fs::create_directory("sweep");
  const std::string leftover = ".fitsparts-A1b2C3d4E5f6";
  const std::vector<std::string> other_forms = {".fitsparts-1a2b-3c4d", ".fitsparts-short",
                                                ".fitsparts-A1b2C3d4E5f6x"};
  write_file("sweep/" + leftover, "left by a run that was killed");
  for (const std::string& name : other_forms) write_file("sweep/" + name, "someone's");

  // Opening an output sweeps its directory first.
  Stream out;
  ASSERT_TRUE(out.open("sweep/out", StreamMode::write_binary));
  ASSERT_TRUE(out.write("mine", 4));
  ASSERT_TRUE(out.flush());
  std::vector<std::string> held;
  for (const std::string& name : names_of(hidden_files_in("sweep"))) {
    if (std::find(other_forms.begin(), other_forms.end(), name) == other_forms.end())
      held.push_back(name);
  }
  ASSERT_EQ(held.size(), 1u) << "the leftover stays, or the output has no hidden file";
  EXPECT_NE(held[0], leftover);

  // Another sweep of the same directory, as another run's would be, while
  // the output still holds its file.
  remove_abandoned_hidden_files(fs::absolute("sweep").string());
  EXPECT_TRUE(file_exists("sweep/" + held[0])) << "a live output's hidden file was removed";

  ASSERT_TRUE(out.close());
  EXPECT_EQ(read_file("sweep/out"), "mine");
  std::vector<std::string> expected = other_forms;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_of(hidden_files_in("sweep")), expected);
}

}  // namespace

// On every host: the sweep of a directory's leftover hidden files takes the
// ones no run holds and leaves the one a live output holds, and names of
// any other form; a group of outputs larger than the few it keeps open
// puts them all in place together, or none.
#include "files/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/stream.h"
#include "files/output_target.h"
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

// A group of `count` outputs in `directory`, each holding its own number,
// finished and waiting for the group's commit.
void add_outputs(OutputGroup& group, const std::string& directory, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Stream out;
    const std::string text = "output " + std::to_string(i);
    ASSERT_TRUE(out.open(directory + "/" + std::to_string(i), StreamMode::write_binary));
    ASSERT_TRUE(out.write(text.data(), text.size()));
    ASSERT_TRUE(out.close_into(group));
  }
}

// More outputs than a group keeps open, each way a group ends.
TEST(OutputGroup, ManyOutputsAreAllPutInPlaceOrNoneAndLeaveNoHiddenFile) {
  const size_t count = 3 * OutputGroup::HELD_AT_MOST;
  struct Case {
    const char* what;
    bool hidden_files_only;       // as on a file system that makes no unnamed files
    bool committed;               // else discarded
    size_t directory_at = count;  // a directory comes in the way of this output
    // The group names its targets by their numbers, but for one output set
    // aside, whose target is other than the name it works out (as for a
    // name that is a link): that one goes to its own target all the same.
    bool named = false;
  };
  const std::vector<Case> cases = {
      {"committed", false, true},
      {"committed, hidden files", true, true},
      {"discarded", false, false},
      {"a rename fails among the held", false, true, OutputGroup::HELD_AT_MOST / 2},
      {"a rename fails among those set aside", true, true, 2 * OutputGroup::HELD_AT_MOST + 3},
      {"committed, named by number", false, true, count, true},
      {"discarded, named by number", false, false, count, true},
      {"a rename fails among those set aside, named by number", true, true,
       2 * OutputGroup::HELD_AT_MOST + 3, true},
  };
  const size_t misnamed = 2 * OutputGroup::HELD_AT_MOST + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<HiddenFilesOnly> switched;
    if (c.hidden_files_only) switched.emplace();
    TempDir dir;
    fs::create_directory("out");
    // An earlier output at one name, which a committed group replaces.
    write_file("out/1", "earlier");
    {
      std::optional<OutputGroup> named_group;
      if (c.named) {
        named_group.emplace([&](size_t i) {
          return i == misnamed ? std::string("out/elsewhere") : "out/" + std::to_string(i);
        });
      } else {
        named_group.emplace();
      }
      OutputGroup& group = *named_group;
      add_outputs(group, "out", count);
      // Made in the way after the outputs were opened: its rename fails.
      if (c.directory_at < count) fs::create_directory("out/" + std::to_string(c.directory_at));
      // Until the commit, no output has its name.
      EXPECT_EQ(read_file("out/1"), "earlier");
      EXPECT_FALSE(file_exists("out/" + std::to_string(count - 1)));
      if (c.committed) {
        const bool placed = group.commit();
        EXPECT_EQ(placed, c.directory_at == count);
        if (!placed) {
          EXPECT_EQ(group.failed_at(), c.directory_at);
        }
      } else {
        group.discard();
      }
    }
    const size_t placed = c.committed ? c.directory_at : 0;
    for (size_t i = 0; i < count; ++i) {
      const std::string path = "out/" + std::to_string(i);
      if (i == c.directory_at) continue;
      if (i < placed) {
        EXPECT_EQ(read_file(path), "output " + std::to_string(i)) << path;
      } else if (i == 1) {
        EXPECT_EQ(read_file(path), "earlier");
      } else {
        EXPECT_FALSE(file_exists(path)) << path;
      }
    }
    EXPECT_FALSE(file_exists("out/elsewhere"));
    EXPECT_EQ(hidden_files_in("out"), std::vector<std::string>{});
  }
}

// What a killed run's group leaves: its lock and the outputs set aside
// under it. The sweep takes them once the lock is free, and outputs whose
// lock is already gone; a live group's, and names of other forms, stay.
TEST(HiddenFileSweep, TakesAKilledGroupsOutputsAndLeavesALiveGroups) {
  const HiddenFilesOnly hidden_files_only;
  TempDir dir;
  fs::create_directory("left");
  const std::string lock = ".fitsparts-Q1w2E3r4T5y6";
  const std::vector<std::string> abandoned = {lock, lock + ".0", lock + ".17",
                                              ".fitsparts-Zz9Yy8Xx7Ww6.3"};
  const std::vector<std::string> other_forms = {lock + ".1x", lock + ".-1", lock + "..2",
                                                ".fitsparts-short.4"};
  for (const std::string& name : abandoned) write_file("left/" + name, "left");
  for (const std::string& name : other_forms) write_file("left/" + name, "someone's");

  // A live group in the same directory, with outputs set aside.
  OutputGroup live;
  add_outputs(live, "left", 2 * OutputGroup::HELD_AT_MOST);
  std::vector<std::string> before = names_of(hidden_files_in("left"));
  remove_abandoned_hidden_files(fs::absolute("left").string());
  std::vector<std::string> after = names_of(hidden_files_in("left"));
  for (const std::string& name : abandoned)
    EXPECT_EQ(std::count(after.begin(), after.end(), name), 0) << name << " was left";
  for (const std::string& name : other_forms)
    EXPECT_EQ(std::count(after.begin(), after.end(), name), 1) << name << " was removed";
  // Everything else there is the live group's, and stays.
  for (const std::string& name : abandoned) std::erase(before, name);
  EXPECT_EQ(after, before);
  ASSERT_TRUE(live.commit());
  for (size_t i = 0; i < 2 * OutputGroup::HELD_AT_MOST; ++i)
    EXPECT_EQ(read_file("left/" + std::to_string(i)), "output " + std::to_string(i));
  std::vector<std::string> expected = other_forms;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_of(hidden_files_in("left")), expected);
}

}  // namespace

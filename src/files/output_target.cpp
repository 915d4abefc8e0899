#include "files/output_target.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

namespace {

constexpr char HIDDEN_PREFIX[] = ".fitsparts-";
constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t RANDOM_PART_LENGTH = 12;

std::string random_part() {
  // Seeded once from the system's randomness; a name that is taken is only
  // tried again with another.
  static std::mt19937_64 random{std::random_device{}()};
  std::string part;
  for (size_t i = 0; i < RANDOM_PART_LENGTH; ++i) part += LETTERS[random() % (sizeof LETTERS - 1)];
  return part;
}

// Only a name this program gives its hidden files: whatever else begins
// with the prefix (a file set aside under a name of another form) is
// someone's to keep.
bool is_hidden_file_name(std::string_view name) {
  if (!name.starts_with(HIDDEN_PREFIX)) return false;
  name.remove_prefix(sizeof HIDDEN_PREFIX - 1);
  return name.size() == RANDOM_PART_LENGTH &&
         name.find_first_not_of(LETTERS) == std::string_view::npos;
}

}  // namespace

std::string hidden_file_name(const std::string& directory) {
  return name_in_directory(directory, HIDDEN_PREFIX + random_part());
}

bool create_hidden_file(const std::string& directory, FileAccess access, OpenedFile& opened,
                        FileHandle& hold, std::string& made) {
  remove_abandoned_hidden_files(directory);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hidden_file_name(directory);
    if (host_create_held(name, access, opened, hold)) {
      made = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool name_unnamed_file(FileHandle file, const std::string& directory, const std::string& target,
                       bool replace) {
  if (host_link_unnamed(file, target)) return true;
  if (errno != EEXIST || !replace) return false;
  // Held first, so that another run's sweep leaves it once it has a name.
  if (!host_hold(file)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = name_in_directory(directory, HIDDEN_PREFIX + random_part());
    if (!host_link_unnamed(file, name)) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (host_rename(name, target, true)) return true;
    const int error = errno;
    host_remove(name);
    errno = error;
    return false;
  }
  return false;
}

void remove_abandoned_hidden_files(const std::string& directory) {
  // A directory spelled two ways is only swept twice.
  static std::vector<std::string> swept;
  if (std::find(swept.begin(), swept.end(), directory) != swept.end()) return;
  swept.push_back(directory);
  for (const std::string& name : host_names_in(directory, HIDDEN_PREFIX)) {
    if (is_hidden_file_name(name)) host_remove_unless_held(name_in_directory(directory, name));
  }
}

#include "files/output_target.h"

#include <algorithm>
#include <cerrno>
#include <optional>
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

// The lock's name of a group's output (group_member_name), or nothing for
// any other name.
std::optional<std::string_view> group_of_member(std::string_view name) {
  const size_t dot = sizeof HIDDEN_PREFIX - 1 + RANDOM_PART_LENGTH;
  if (name.size() <= dot + 1 || name[dot] != '.') return std::nullopt;
  if (name.find_first_not_of("0123456789", dot + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view lock = name.substr(0, dot);
  if (!is_hidden_file_name(lock)) return std::nullopt;
  return lock;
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

bool create_group_lock(const std::string& directory, FileHandle& hold, FileIdentity& identity,
                       std::string& made) {
  OpenedFile opened;
  if (!create_hidden_file(directory, FileAccess::write, opened, hold, made)) return false;
  // The hold alone keeps the lock; nothing is written to the file.
  identity = opened.identity;
  host_close(opened.handle);
  return true;
}

std::string group_member_name(const std::string& lock, size_t index) {
  return lock + '.' + std::to_string(index);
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
  const std::vector<std::string> names = host_names_in(directory, HIDDEN_PREFIX);
  std::vector<std::string_view> free_locks;
  for (const std::string& name : names) {
    if (is_hidden_file_name(name) && host_remove_unless_held(name_in_directory(directory, name)))
      free_locks.push_back(name);
  }
  // A group's outputs go with its lock once that is free; a lock gone
  // before its outputs (a sweep that was itself cut short) leaves them to
  // the next sweep, which finds no lock at all.
  for (const std::string& name : names) {
    const std::optional<std::string_view> lock = group_of_member(name);
    if (!lock) continue;
    const bool lock_freed =
        std::find(free_locks.begin(), free_locks.end(), *lock) != free_locks.end();
    FileIdentity unused;
    if (lock_freed || (std::find(names.begin(), names.end(), *lock) == names.end() &&
                       !host_identity(name_in_directory(directory, std::string(*lock)), unused)))
      host_remove(name_in_directory(directory, name));
  }
}

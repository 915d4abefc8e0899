#include "files/output_target.h"

#include <cerrno>
#include <random>

namespace {

constexpr char HIDDEN_PREFIX[] = ".fitsparts-";

std::string random_part() {
  static constexpr char LETTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Seeded once from the system's randomness; a name that is taken is only
  // tried again with another.
  static std::mt19937_64 random{std::random_device{}()};
  std::string part;
  for (int i = 0; i < 12; ++i) part += LETTERS[random() % (sizeof LETTERS - 1)];
  return part;
}

}  // namespace

bool create_hidden_file(const std::string& directory, FileAccess access, OpenedFile& opened,
                        std::string& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = name_in_directory(directory, HIDDEN_PREFIX + random_part());
    if (host_open(name, access, FileCreation::must_be_new, opened)) {
      made = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

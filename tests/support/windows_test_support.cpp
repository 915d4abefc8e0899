// The test support's answers on Windows, where no case switches users.
#include "test_support.h"
#include <algorithm>
#include <filesystem>
#include <system_error>

bool can_run_as_nobody() { return false; }
bool can_refuse_link_by_handle() { return false; }

char joining_separator() { return '\\'; }

long long largest_output_under_way(const std::string& directory) {
  long long largest = -1;
  for (const std::string& path : hidden_files_in(directory)) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    if (!ignored) largest = std::max<long long>(largest, static_cast<long long>(size));
  }
  return largest;
}

// Every output on this host goes through a hidden file.
HiddenFilesOnly::HiddenFilesOnly() = default;
HiddenFilesOnly::~HiddenFilesOnly() = default;

bool makes_unnamed_files(const std::string&) { return false; }

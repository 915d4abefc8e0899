/*
 * Gives each test a scratch directory and the bytes to put in it. A TempDir makes the directory
 * and moves the whole process into it, so relative paths given to the file helpers land there
 * until it is destroyed. Fixture bytes are built in memory, headers out of 80-byte cards, and
 * write_file puts them on disk. A fixture that can't be made throws, while read_file answers a
 * missing file with a marker text.
 */
#include "test_support.h"

#include "files/stream.h"

#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

const char* const MENU_TEXT =
    "This is an utility program to manipulate fits images. Select one\n"
    "of the following:\n\n"
    "Enter  1 to create a *.HDR file with no line feeds\n"
    "Enter  2 to create a *.TXT file with line feeds\n"
    "Enter  3 to create a *.IMG file\n"
    "Enter  4 to create a *.IBG file\n"
    "Enter  5 to create a *.DAT file\n"
    "Enter  6 to create a *.FIT file\n"
    "Enter  7 to create   *.HDR, *.HDX, and *.TAB files\n"
    "Enter  8 to create a *.FIT file using the *.HDR, *.HDX, and *.TAB\n"
    "Enter  9 to create   *.HDR, *.HDX, and *.IMQ files\n"
    "Enter 10 to create a *.FIT file using the *.HDR, *.HDX, and *.IMQ\n"
    "Enter 11 to create a *.HDR file from a *.TXT file\n"
    "Enter  0 to terminate the program\n\n"
    "enter your choice:  ";
const char* const FAREWELL = "\n\nNormal End of Job.\n";

TempDir::TempDir() {
  // As root, under /tmp whatever TMPDIR says, so that a case run as nobody
  // can reach its files.
  const std::filesystem::path base =
      can_run_as_nobody() ? std::filesystem::path("/tmp") : std::filesystem::temp_directory_path();
  // A name no other run has: create_directory fails where one stands.
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0;; ++attempt) {
    // Only a name already taken by a directory leads to another attempt; other failures, such as a
    // missing base, throw from create_directory at once.
    if (attempt == 100) throw std::runtime_error("no temporary directory could be made");
    path_ = base / ("fitsparts-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(path_)) break;
  }
  // Open to everyone, so that a case run as nobody can work in it.
  std::filesystem::permissions(path_, std::filesystem::perms::all);
  // Saved before the move, since the destructor goes back there. Nested TempDirs must therefore
  // end in reverse order.
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Leave the directory before removing it: Windows refuses to delete a current directory. The
  // error codes keep the destructor from throwing.
  std::filesystem::current_path(previous_, ignored);
  // Make everything removable again, whatever a case did to the modes.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a directory only on the next increment, so one with mode 0 is opened up
    // in time. Links are passed over because permissions would follow them and change a target
    // outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::all, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing " + path + ">";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> hidden_files_in(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with(".fitsparts-")) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

const char* mode_name(StreamMode mode) {
  switch (mode) {
    case StreamMode::read_text:
      return "r";
    case StreamMode::write_text:
      return "w";
    case StreamMode::write_binary:
      return "w+b";
    case StreamMode::read_binary:
      return "read-only binary";
  }
  return "?";
}

std::string card(std::string_view text) {
  std::string c(text.substr(0, 80));
  c.resize(80, ' ');
  return c;
}

// A block is 2880 bytes, 36 cards: 3 cards make 240 bytes and get 33 blank ones, 36 get none, and
// an empty list gives an empty string. END is not added, so callers pass it themselves.
std::string header_of(std::initializer_list<std::string_view> cards) {
  std::string h;
  for (std::string_view c : cards) h += card(c);
  while (h.size() % 2880 != 0) h += card("");
  return h;
}

std::string pattern_bytes(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  unsigned state = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    // Every seventh byte takes its turn from CR, LF, 0x1A and NUL: offsets 0, 7, 14 and 21, then
    // CR again at 28.
    bytes[i] = static_cast<char>((i % 7 == 0) ? "\r\n\x1a\0"[i / 7 % 4] : (state >> 16) & 0xFF);
  }
  return bytes;
}

std::string gzip_of(std::string_view bytes) {
  z_stream stream{};
  // 15 + 16: the gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call is enough, because deflateBound sized the output for the worst case.
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // Freed before the result is checked, so the throw leaks nothing.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

#pragma once
// One menu choice run through the real program: the answers it is fed and
// the transcript it must print, for the operations that take one source name
// and one output directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "test_support.h"

// The answers for one choice: the choice, the source name, the directory
// (empty: Enter; else its first character as a keystroke and the rest as
// the next line, so it needs at least two characters), and a key for the
// wait after the outcome line.
inline std::string choice_input(int choice, const std::string& name,
                                const std::string& directory = "") {
  std::string input = std::to_string(choice) + "\n" + name + "\n";
  input += directory.empty() ? std::string("\n") : directory + "\n";
  return input + " ";
}

// What the program prints for that choice, from its first prompt through
// the key wait: the prompts, the echoed first key of the directory answer,
// what the operation printed, and the outcome line.
inline std::string choice_transcript(const std::string& source_prompt,
                                     const std::string& dir_prompt, const std::string& directory,
                                     const std::string& printed, bool done) {
  return source_prompt + dir_prompt +
         (directory.empty() ? std::string("\r") : directory.substr(0, 1)) + printed +
         (done ? DONE : NOT_DONE);
}

// A whole run of the program for the given choices, ending with 0.
inline RunResult run_choices(const std::string& choices, RunOptions options = {}) {
  options.input = choices + "0\n";
  return run_program(options);
}

// The transcript of a whole run: the menu before each choice and the end.
inline std::string run_transcript(std::initializer_list<std::string> choices) {
  std::string all;
  for (const std::string& c : choices) all += MENU_TEXT + c;
  return all + MENU_TEXT + FAREWELL;
}

// Sources and header forms the extraction tests share.

inline std::string filler_cards(size_t n) {
  std::string cards;
  for (size_t i = 0; i < n; ++i) cards += card("KEY" + std::to_string(i) + " =  1 / filler");
  return cards;
}

// A header of n filler cards and END, padded to the end of its block.
inline std::string long_header(size_t n) {
  std::string header = filler_cards(n) + card("END");
  while (header.size() % 2880 != 0) header += card("");
  return header;
}

// The .TXT form of header bytes: each whole card's first 79 characters, or
// all 80 when the 80th is not a blank, LF or 0x1A, and a line end; a last
// piece of fewer than 80 bytes as it is. The .TXT is a text stream, so
// every LF becomes CR LF on disk.
inline std::string as_txt(const std::string& header) {
  std::string lines;
  for (size_t at = 0; at < header.size(); at += 80) {
    std::string piece = header.substr(at, 80);
    if (piece.size() == 80) {
      const char last = piece[79];
      if (last == ' ' || last == '\n' || last == '\x1a') piece.pop_back();
      piece += '\n';
    }
    for (char c : piece) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
  }
  return lines;
}

// A source whose every read fails: reading offset 0 of a process's own
// memory file is an I/O error, while the file opens as a regular one.
inline bool proc_mem_read_fails() {
  int fd = ::open("/proc/self/mem", O_RDONLY);
  if (fd < 0) return false;
  char byte;
  bool fails = ::read(fd, &byte, 1) < 0 && errno == EIO;
  ::close(fd);
  return fails;
}

inline const std::string ONE_BLOCK =
    header_of({"SIMPLE  =                    T", "BITPIX  =                    8",
               "NAXIS   =                    0", "END"});

#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal.h"

constexpr char ENTER_KEY = '\r';

// What a number read found.
enum class NumberRead {
  converted,     // digits were read; the target holds their value
  not_a_number,  // a word is there, but it does not begin with digits
  end_of_input,  // input ended before anything but whitespace (and a sign)
};

// Prompts, tokens and keystrokes. Line input keeps the rest of its current
// line for the next token; a keystroke is the next byte of input that line
// input has not taken, and never enters or sees that line.
class Dialogue {
 public:
  explicit Dialogue(Terminal& terminal) : terminal_(terminal) {}

  void print(std::string_view text) { terminal_.write_out(text); }

  // The next whitespace-delimited word; empty when input ends before one.
  std::string read_token();

  // Optional sign, then decimal digits, stored modulo 65536 as a signed
  // 16-bit value. The first byte that is not a digit stays unread; a sign is
  // consumed even when no digit follows, and then the target is unchanged.
  NumberRead read_number(int16_t& target);

  // Drops the word at the read position (up to the next whitespace).
  void skip_word();

  // One keystroke, echoed; Enter (CR or LF) comes back as CR, and so does
  // the end of input (also when a line read met it first).
  char read_key_echo();

  // Waits for any keystroke and shows nothing; returns at once at the end
  // of input (also when a line read met it first).
  void wait_for_key();

  Terminal& terminal() { return terminal_; }

 private:
  // The byte at the read position, taking a new line when the current one
  // is used up; -1 at the end of input.
  int peek();
  void advance() { ++position_; }
  // The next keystroke; -1 at the end of input, which no keystroke outlives.
  int next_keystroke();

  Terminal& terminal_;
  std::string line_;
  size_t position_ = 0;
  bool input_ended_ = false;
};

bool is_token_whitespace(int c);

#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal.h"

constexpr char ENTER_KEY = '\r';

// The most of one word that is kept; the rest of a longer word, and of its
// line, is read and dropped. No name a file system takes comes near it, so
// a word cut here fails to open as any missing name does.
constexpr size_t WORD_LIMIT = 64 * 1024;

// What a number read found.
enum class NumberRead {
  converted,     // digits were read; the target holds their value
  not_a_number,  // a word is there, but it does not begin with digits
  end_of_input,  // input ended before anything but whitespace (and a sign)
};

// Prompts, tokens and keystrokes. Line input keeps the rest of its current
// line for the next token; a keystroke is the next byte of input that line
// input has not taken, and never enters or sees that line. Memory stays
// bounded whatever comes in: a line is kept up to WORD_LIMIT bytes, and
// past that only as much as completes the word that runs over the limit
// (up to WORD_LIMIT of its own); the rest of the line is read and dropped.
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
  // the end of input (also when a line read met it first). A cursor or
  // function key, or Esc, is no character: it is not shown, and the next
  // key is read in its place.
  char read_key_echo();

  // The rest of an answer whose first character was a keystroke: the next
  // word, or nothing when the line after the key holds nothing but
  // whitespace. What is left of a line taken before the key (its line end)
  // belongs to an earlier answer and is passed over.
  std::string read_word_on_line();

  // Waits for any keystroke, a cursor or function key too, and shows
  // nothing; returns at once at the end of input (also when a line read met
  // it first).
  void wait_for_key();

 private:
  // The byte at the read position, taking a new line when the current one
  // is used up; -1 at the end of input.
  int peek();
  void advance() { ++position_; }
  // Takes the next line into line_, within the limits; false at the end of
  // input.
  bool take_line();
  bool rest_is_blank() const;
  // The next keystroke; -1 at the end of input, which no keystroke outlives.
  int next_keystroke();

  Terminal& terminal_;
  std::string line_;
  std::string dropped_;  // the part of an over-long line read past, reused
  size_t position_ = 0;
  bool input_ended_ = false;
};

bool is_token_whitespace(int c);

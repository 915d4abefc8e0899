#include "console/dialogue.h"

#include <algorithm>

bool is_token_whitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool Dialogue::take_line() {
  line_.clear();
  position_ = 0;
  if (!terminal_.read_line(line_, WORD_LIMIT) || line_.empty()) return false;
  if (line_.size() < WORD_LIMIT || line_.back() == '\n') return true;

  // An over-long line. The word that runs over the limit is kept whole when
  // it is no longer than a word may be, so that no word comes out shorter
  // than typed, as another name that might open; a longer one is cut at the
  // word limit, a length no name opens with.
  size_t word_start = line_.size();
  while (word_start > 0 &&
         !is_token_whitespace(static_cast<unsigned char>(line_[word_start - 1]))) {
    --word_start;
  }
  bool line_ended = false;
  while (line_.size() - word_start < WORD_LIMIT) {
    const size_t before = line_.size();
    if (!terminal_.read_line(line_, WORD_LIMIT - (before - word_start))) {
      line_ended = true;
      break;
    }
    line_ended = line_.back() == '\n';
    auto word_end =
        std::find_if(line_.begin() + static_cast<std::ptrdiff_t>(before), line_.end(),
                     [](char c) { return is_token_whitespace(static_cast<unsigned char>(c)); });
    if (word_end != line_.end()) {
      line_.erase(word_end, line_.end());
      break;
    }
  }
  // The rest of the line is read and dropped, a block at a time.
  while (!line_ended) {
    dropped_.clear();
    line_ended = !terminal_.read_line(dropped_, WORD_LIMIT) || dropped_.back() == '\n';
  }
  // Still a line end of its own, so that the kept word does not run on into
  // the next line.
  line_.push_back('\n');
  return true;
}

int Dialogue::peek() {
  if (position_ < line_.size()) return static_cast<unsigned char>(line_[position_]);
  if (input_ended_) return -1;
  if (!take_line()) {
    input_ended_ = true;
    return -1;
  }
  return static_cast<unsigned char>(line_[0]);
}

bool Dialogue::rest_is_blank() const {
  return std::all_of(line_.begin() + static_cast<std::ptrdiff_t>(position_), line_.end(),
                     [](char c) { return is_token_whitespace(static_cast<unsigned char>(c)); });
}

std::string Dialogue::read_token() {
  int c;
  while ((c = peek()) >= 0 && is_token_whitespace(c)) advance();
  std::string token;
  while ((c = peek()) >= 0 && !is_token_whitespace(c)) {
    token.push_back(static_cast<char>(c));
    advance();
  }
  return token;
}

NumberRead Dialogue::read_number(int16_t& target) {
  int c;
  while ((c = peek()) >= 0 && is_token_whitespace(c)) advance();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    advance();
    c = peek();
  }
  if (c < 0) return NumberRead::end_of_input;
  if (c < '0' || c > '9') return NumberRead::not_a_number;
  uint16_t value = 0;  // unsigned arithmetic wraps modulo 65536 by definition
  while ((c = peek()) >= '0' && c <= '9') {
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(c - '0'));
    advance();
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  target = static_cast<int16_t>(value);
  return NumberRead::converted;
}

void Dialogue::skip_word() {
  int c;
  while ((c = peek()) >= 0 && !is_token_whitespace(c)) advance();
}

int Dialogue::next_keystroke() {
  // Once input has ended it stays ended, for keystrokes as for lines: a
  // terminal delivers more after its end-of-file key, but the run is over.
  if (input_ended_) return -1;
  int c = terminal_.read_keystroke();
  if (c < 0) input_ended_ = true;
  return c;
}

char Dialogue::read_key_echo() {
  int c;
  while ((c = next_keystroke()) == FUNCTION_KEY) {
  }
  char key = (c < 0 || c == '\n' || c == '\r') ? ENTER_KEY : static_cast<char>(c);
  terminal_.write_out(std::string_view(&key, 1));
  return key;
}

std::string Dialogue::read_word_on_line() {
  if (rest_is_blank()) {
    position_ = line_.size();
    // The key's own line: Enter right after the key ends the answer.
    if (peek() < 0 || rest_is_blank()) return "";
  }
  return read_token();
}

void Dialogue::wait_for_key() { next_keystroke(); }

#include "console/dialogue.h"

bool is_token_whitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int Dialogue::peek() {
  if (position_ < line_.size()) return static_cast<unsigned char>(line_[position_]);
  if (input_ended_) return -1;
  line_.clear();
  position_ = 0;
  if (!terminal_.read_line(line_) || line_.empty()) {
    input_ended_ = true;
    return -1;
  }
  return static_cast<unsigned char>(line_[0]);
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
  int c = next_keystroke();
  char key = (c < 0 || c == '\n' || c == '\r') ? ENTER_KEY : static_cast<char>(c);
  terminal_.write_out(std::string_view(&key, 1));
  return key;
}

void Dialogue::wait_for_key() { next_keystroke(); }

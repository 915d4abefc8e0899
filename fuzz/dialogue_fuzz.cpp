// The token and number reader over arbitrary input, with keystrokes mixed
// in, against a model that works on the whole input at once: numbers are
// the typed digits modulo 65536, a read leaves unread exactly what follows
// what it took, line input never takes a byte past the LF of the line it
// needs, and a keystroke takes the first byte that line input has not.
//
// Input: byte 0 gives the length of the script (low four bits), the script
// bytes pick the reads in turn, and the rest is standard input.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "console/terminal.h"
#include "fuzz_support.h"
#include "scripted_terminal.h"

namespace {

bool space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The input as one string: what line input has taken ends at `taken` (the
// end of the line it last needed); `at` is its read position. A keystroke
// removes the byte at `taken` from the string.
struct Model {
  std::string input;
  size_t at = 0;
  size_t taken = 0;

  int byte(size_t i) const { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; }
  // Line input has looked at position i: the line holding it is taken.
  void looked_at(size_t i) {
    if (i >= input.size()) {
      taken = input.size();
      return;
    }
    if (i < taken) return;
    size_t lf = input.find('\n', i);
    taken = lf == std::string::npos ? input.size() : lf + 1;
  }
  void skip_space() {
    while (looked_at(at), byte(at) >= 0 && space(byte(at))) ++at;
  }
};

enum Op { NUMBER, TOKEN, SKIP_WORD, KEY_ECHO, WAIT_KEY, OP_COUNT };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t script_length = std::min<size_t>(1 + (data[0] & 15u), size - 1);
  std::vector<Op> script;
  for (size_t i = 0; i < script_length; ++i)
    script.push_back(static_cast<Op>(data[1 + i] % OP_COUNT));
  if (script.empty()) script.push_back(NUMBER);
  const std::string input(reinterpret_cast<const char*>(data + 1 + script_length),
                          size - 1 - script_length);

  ScriptedTerminal terminal(input);
  Dialogue dialogue(terminal);
  Model model{input};
  std::string echoed;
  // Enough rounds for most scripts to reach the end of input (a number read
  // at a word that is no number takes nothing, so not all do).
  const size_t rounds = 2 * input.size() + 2 * script.size() + 4;
  for (size_t round = 0; round < rounds; ++round) {
    switch (script[round % script.size()]) {
      case NUMBER: {
        int16_t value = 12345;
        NumberRead read = dialogue.read_number(value);
        model.skip_space();
        bool negative = false;
        if (model.byte(model.at) == '+' || model.byte(model.at) == '-') {
          negative = model.byte(model.at) == '-';
          ++model.at;
          model.looked_at(model.at);
        }
        const int c = model.byte(model.at);
        if (c < 0) {
          FUZZ_CHECK(read == NumberRead::end_of_input);
          FUZZ_CHECK(value == 12345);
        } else if (c < '0' || c > '9') {
          FUZZ_CHECK(read == NumberRead::not_a_number);
          FUZZ_CHECK(value == 12345);
        } else {
          uint32_t modulo = 0;
          while (model.looked_at(model.at),
                 model.byte(model.at) >= '0' && model.byte(model.at) <= '9') {
            modulo = (modulo * 10 + static_cast<uint32_t>(model.byte(model.at) - '0')) % 65536;
            ++model.at;
          }
          if (negative) modulo = (65536 - modulo) % 65536;
          FUZZ_CHECK(read == NumberRead::converted);
          FUZZ_CHECK(value == static_cast<int16_t>(static_cast<uint16_t>(modulo)));
        }
        break;
      }
      case TOKEN: {
        std::string token = dialogue.read_token();
        model.skip_space();
        std::string wanted;
        while (model.looked_at(model.at),
               model.byte(model.at) >= 0 && !space(model.byte(model.at))) {
          wanted.push_back(static_cast<char>(model.byte(model.at++)));
        }
        FUZZ_CHECK(token == wanted);
        break;
      }
      case SKIP_WORD: {
        dialogue.skip_word();
        while (model.looked_at(model.at), model.byte(model.at) >= 0 && !space(model.byte(model.at)))
          ++model.at;
        break;
      }
      case KEY_ECHO: {
        char key = dialogue.read_key_echo();
        int wanted = model.byte(model.taken);
        if (wanted >= 0) model.input.erase(model.taken, 1);
        if (wanted < 0 || wanted == '\n' || wanted == '\r') wanted = '\r';
        FUZZ_CHECK(key == static_cast<char>(wanted));
        echoed.push_back(key);
        break;
      }
      case WAIT_KEY: {
        dialogue.wait_for_key();
        if (model.taken < model.input.size()) model.input.erase(model.taken, 1);
        break;
      }
      case OP_COUNT:
        break;
    }
    // Line input never holds more than the line it needed.
    FUZZ_CHECK(terminal.unread() == model.input.substr(model.taken));
  }
  FUZZ_CHECK(terminal.output() == echoed);
  return 0;
}

#pragma once
// The console of a test or a fuzz target: input is a byte string that line
// reads take lines of and keystroke reads take single bytes of, as over a
// pipe; output is collected.
#include <algorithm>
#include <string>
#include <string_view>

#include "console/terminal.h"

class ScriptedTerminal final : public Terminal {
 public:
  explicit ScriptedTerminal(std::string input = "", bool is_terminal = false)
      : input_(std::move(input)), is_terminal_(is_terminal) {}
  void write_out(std::string_view text) override { output_.append(text); }
  bool read_line(std::string& line, size_t limit) override {
    if (position_ >= input_.size()) return false;
    size_t end = input_.find('\n', position_);
    end = (end == std::string::npos) ? input_.size() : end + 1;
    end = std::min(end, position_ + limit);
    line.append(input_, position_, end - position_);
    position_ = end;
    return true;
  }
  int read_keystroke() override {
    if (position_ >= input_.size()) return -1;
    return static_cast<unsigned char>(input_[position_++]);
  }
  bool output_is_terminal() override { return is_terminal_; }

  const std::string& output() const { return output_; }
  std::string unread() const { return input_.substr(position_); }

 private:
  std::string input_;
  size_t position_ = 0;
  bool is_terminal_;
  std::string output_;
};

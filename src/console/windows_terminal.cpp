#include "console/windows_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include <algorithm>
#include <cstring>

#include "console/windows_interrupt.h"

namespace {

// As on POSIX: input is read in blocks through one buffer that line reads
// and keystroke reads share.
constexpr size_t INPUT_BLOCK = 64 * 1024;

constexpr unsigned char CTRL_C = 0x03;
constexpr unsigned char ESC = 0x1B;
constexpr unsigned char CTRL_Z = 0x1A;

HANDLE input_handle() { return ::GetStdHandle(STD_INPUT_HANDLE); }

bool is_console(HANDLE h) {
  DWORD mode;
  return ::GetConsoleMode(h, &mode) != 0;
}

// Keys that only change other keys: pressing one alone is no keystroke.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

// Sets the console input's mode for one read and gives the old one back.
class InputModeFor {
 public:
  explicit InputModeFor(DWORD mode) : saved_ok_(::GetConsoleMode(input_handle(), &saved_) != 0) {
    ::SetConsoleMode(input_handle(), mode);
  }
  ~InputModeFor() {
    if (saved_ok_) ::SetConsoleMode(input_handle(), saved_);
  }
  InputModeFor(const InputModeFor&) = delete;
  InputModeFor& operator=(const InputModeFor&) = delete;

 private:
  DWORD saved_ = 0;
  bool saved_ok_;
};

}  // namespace

WindowsTerminal::WindowsTerminal() : input_is_console_(is_console(input_handle())) {
  // A pipe or a file is read as bytes, exactly as on POSIX; output keeps the
  // C runtime's text mode, which writes LF as CR LF.
  if (!input_is_console_) {
    _setmode(0, _O_BINARY);
    buffer_.resize(INPUT_BLOCK);
  }
  _setmode(1, _O_TEXT);
  _setmode(2, _O_TEXT);
}

namespace {

// 0, or the errno of the write that failed (a handle that is missing or
// gone, a full disk). That one is not written again in this call, and the
// program goes on.
int write_all_of(int fd, std::string_view text) {
  while (!text.empty()) {
    const unsigned ask = static_cast<unsigned>(std::min<size_t>(text.size(), 1u << 20));
    const int n = _write(fd, text.data(), ask);
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) return EIO;
    // Text mode counts the caller's bytes, not the CRs it adds.
    text.remove_prefix(std::min<size_t>(static_cast<size_t>(n), text.size()));
  }
  return 0;
}

}  // namespace

void WindowsTerminal::write_out(std::string_view text) {
  const int error = write_all_of(1, text);
  if (error != 0 && output_error_ == 0) output_error_ = error;
}

// Standard error is where a failure would be told: there is nobody left to
// tell of its own.
void WindowsTerminal::write_err(std::string_view text) { (void)write_all_of(2, text); }

bool WindowsTerminal::error_is_terminal() { return is_console(::GetStdHandle(STD_ERROR_HANDLE)); }

bool WindowsTerminal::fill() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (end_ == buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return false;
  DWORD got = 0;
  // A pipe whose writer has gone reports an error: that is the end of input.
  if (!::ReadFile(input_handle(), buffer_.data() + end_, static_cast<DWORD>(buffer_.size() - end_),
                  &got, nullptr) ||
      got == 0) {
    return false;
  }
  end_ += got;
  return true;
}

bool WindowsTerminal::read_line(std::string& line, size_t limit) {
  if (input_is_console_) return read_console_line(line, limit);
  bool got_any = false;
  size_t taken = 0;
  while (taken < limit) {
    if (begin_ == end_ && !fill()) return got_any;
    const char* from = buffer_.data() + begin_;
    size_t n = std::min(end_ - begin_, limit - taken);
    const void* lf = std::memchr(from, '\n', n);
    if (lf) n = static_cast<size_t>(static_cast<const char*>(lf) - from) + 1;
    line.append(from, n);
    begin_ += n;
    taken += n;
    got_any = true;
    if (lf) break;
  }
  return got_any;
}

bool WindowsTerminal::read_console_line(std::string& line, size_t limit) {
  // The console edits the line and echoes it; Enter hands it over whole,
  // ended by CR LF, which reaches the dialogue as LF, as a text stream gives
  // it. Ctrl-Z at the start of a line is the end of input, as on DOS.
  if (typed_.empty()) {
    InputModeFor mode(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    char buffer[1024];
    do {
      DWORD got = 0;
      if (!::ReadConsoleA(input_handle(), buffer, sizeof buffer, &got, nullptr) || got == 0) {
        return false;
      }
      typed_.append(buffer, got);
      // A line longer than any word is held only up to the limit; the
      // console keeps handing over the rest, which is dropped.
      if (typed_.size() > limit + 2 && typed_.back() != '\n') typed_.resize(limit + 2);
    } while (typed_.back() != '\n');
    if (typed_.ends_with("\r\n")) typed_.replace(typed_.size() - 2, 2, "\n");
  }
  if (static_cast<unsigned char>(typed_.front()) == CTRL_Z) {
    typed_.clear();
    return false;
  }
  size_t end = typed_.find('\n');
  end = std::min(end == std::string::npos ? typed_.size() : end + 1, limit);
  line.append(typed_, 0, end);
  typed_.erase(0, end);
  return true;
}

int WindowsTerminal::read_keystroke() {
  if (input_is_console_) return read_console_key();
  // Not a console: every byte is a keystroke.
  if (begin_ == end_ && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[begin_++]);
}

int WindowsTerminal::read_console_key() {
  // Neither line input nor echo; processed input stays on, so that Ctrl-C
  // reaches the handler as a Ctrl-C event and ends the program.
  InputModeFor mode(ENABLE_PROCESSED_INPUT);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!::ReadConsoleInputA(input_handle(), &record, 1, &got) || got != 1) return -1;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const unsigned char c = static_cast<unsigned char>(key.uChar.AsciiChar);
    if (c == CTRL_C) end_by_interrupt();  // a console that delivered it as a key
    // Esc, and a cursor or function key (two codes from a DOS keystroke
    // read), is one key that is no character.
    if (c == ESC) return FUNCTION_KEY;
    // Backspace: at a keystroke there is nothing typed for it to erase.
    if (key.wVirtualKeyCode == VK_BACK) return FUNCTION_KEY;
    if (c != 0) return c;
    if (is_modifier(key.wVirtualKeyCode)) continue;
    return FUNCTION_KEY;
  }
}

bool WindowsTerminal::output_is_terminal() { return is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }

namespace {

// The width of the console window, asked at each call: the console gives
// no signal when it changes.
size_t console_columns(DWORD which) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(which), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<size_t>(columns) : 0;
}

}  // namespace

size_t WindowsTerminal::output_columns() { return console_columns(STD_OUTPUT_HANDLE); }
size_t WindowsTerminal::error_columns() { return console_columns(STD_ERROR_HANDLE); }

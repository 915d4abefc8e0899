#include "console/windows_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "console/windows_interrupt.h"

namespace {

constexpr unsigned char CTRL_C = 0x03;
constexpr unsigned char CTRL_Z = 0x1A;

HANDLE input_handle() { return ::GetStdHandle(STD_INPUT_HANDLE); }

bool is_console(HANDLE h) {
  DWORD mode;
  return ::GetConsoleMode(h, &mode) != 0;
}

// Keys that only change other keys: pressing one alone is no keystroke.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_LSHIFT:
    case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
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
  if (!input_is_console_) _setmode(0, _O_BINARY);
  _setmode(1, _O_TEXT);
}

void WindowsTerminal::write_out(std::string_view text) {
  while (!text.empty()) {
    const unsigned ask = static_cast<unsigned>(std::min<size_t>(text.size(), 1u << 20));
    const int n = _write(1, text.data(), ask);
    // The console or pipe is gone: there is nobody left to tell.
    if (n <= 0) return;
    // Text mode counts the caller's bytes, not the CRs it adds.
    text.remove_prefix(std::min<size_t>(static_cast<size_t>(n), text.size()));
  }
}

int WindowsTerminal::read_input_byte() {
  unsigned char byte;
  DWORD got = 0;
  // A pipe whose writer has gone reports an error: that is the end of input.
  if (!::ReadFile(input_handle(), &byte, 1, &got, nullptr) || got != 1) return -1;
  return byte;
}

bool WindowsTerminal::read_line(std::string& line) {
  if (input_is_console_) return read_console_line(line);
  // One byte at a time, so that nothing after the LF is taken from a pipe:
  // the next keystroke read must see the byte that follows it.
  bool got_any = false;
  for (;;) {
    int c = read_input_byte();
    if (c < 0) return got_any;
    got_any = true;
    line.push_back(static_cast<char>(c));
    if (c == '\n') return true;
  }
}

bool WindowsTerminal::read_console_line(std::string& line) {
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
    } while (typed_.back() != '\n');
  }
  if (static_cast<unsigned char>(typed_.front()) == CTRL_Z) {
    typed_.clear();
    return false;
  }
  size_t end = typed_.find('\n');
  end = end == std::string::npos ? typed_.size() : end + 1;
  std::string_view taken(typed_.data(), end);
  if (taken.ends_with("\r\n")) {
    line.append(taken.substr(0, taken.size() - 2));
    line.push_back('\n');
  } else {
    line.append(taken);
  }
  typed_.erase(0, end);
  return true;
}

int WindowsTerminal::read_keystroke() {
  if (!input_is_console_) return read_input_byte();
  return read_console_key();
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
    if (c != 0) return c;
    if (is_modifier(key.wVirtualKeyCode)) continue;
    // A cursor or function key is one key: what a DOS keystroke read gives
    // as its first code (0xE0 for the cursor block, 0 for the others), with
    // its second code taken along.
    return (key.dwControlKeyState & ENHANCED_KEY) ? 0xE0 : 0x00;
  }
}

bool WindowsTerminal::output_is_terminal() { return is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }

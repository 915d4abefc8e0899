#include "console/windows_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include <algorithm>
#include <cstring>

#include "console/windows_interrupt.h"
#include "files/windows_unicode.h"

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

WindowsTerminal::WindowsTerminal()
    : input_is_console_(is_console(input_handle())), input_code_page_(console_input_code_page()) {
  // A pipe or a file is read as bytes, exactly as on POSIX; output keeps the
  // C runtime's text mode, which writes LF as CR LF.
  if (!input_is_console_) {
    _setmode(0, _O_BINARY);
    buffer_.resize(INPUT_BLOCK);
  }
  _setmode(1, _O_TEXT);
  _setmode(2, _O_TEXT);
  out_.is_console = is_console(::GetStdHandle(STD_OUTPUT_HANDLE));
  err_.is_console = is_console(::GetStdHandle(STD_ERROR_HANDLE));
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

// The console takes UTF-16, with CR LF as a text stream writes it. 0, or
// EIO when the console took no more.
int write_console(int fd, std::string_view text) {
  std::wstring wide;
  for (wchar_t c : widen(text)) {
    if (c == L'\n') wide.push_back(L'\r');
    wide.push_back(c);
  }
  HANDLE console = ::GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD done = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 14));
    if (!::WriteConsoleW(console, rest.data(), ask, &done, nullptr) || done == 0) return EIO;
    rest.remove_prefix(std::min<size_t>(done, rest.size()));
  }
  return 0;
}

}  // namespace

int WindowsTerminal::write_to(Output& output, std::string_view text) {
  // What is written here may end in the middle of a character (the echo of
  // a key's first byte): those bytes wait for the rest.
  output.held.append(text);
  const size_t whole = whole_characters(output.held, CP_UTF8);
  if (whole == 0) return 0;
  const std::string_view ready(output.held.data(), whole);
  const int error = output.is_console
                        ? write_console(output.fd, ready)
                        : write_all_of(output.fd, to_code_page(ready, console_output_code_page()));
  output.held.erase(0, whole);
  return error;
}

void WindowsTerminal::write_out(std::string_view text) {
  // The echo of a key outside ASCII: its first byte, and the rest with it.
  if (!key_rest_.empty() && !key_rest_shown_ && text.size() == 1 && out_.held.empty() &&
      static_cast<unsigned char>(text[0]) >= 0x80) {
    text_written(write_to(out_, std::string(text) + key_rest_));
    key_rest_shown_ = true;
    return;
  }
  // Anything else written after such a key: it was no echoed first
  // character, and the rest of it answers nothing.
  if (!key_rest_shown_) key_rest_.clear();
  text_written(write_to(out_, text));
}

void WindowsTerminal::text_written(int error) {
  if (error != 0 && output_error_ == 0) output_error_ = error;
}

// Standard error is where a failure would be told: there is nobody left to
// tell of its own.
void WindowsTerminal::write_err(std::string_view text) { (void)write_to(err_, text); }

bool WindowsTerminal::error_is_terminal() { return err_.is_console; }

bool WindowsTerminal::fill() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (end_ == buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A character of any code page is at most three bytes of UTF-8 for every
  // byte it takes in its own.
  const size_t room = (buffer_.size() - end_) / 3;
  if (room <= undecoded_.size() || input_ended_) return false;
  std::string raw = undecoded_;
  const size_t held = raw.size();
  raw.resize(room);
  DWORD got = 0;
  // A pipe whose writer has gone reports an error: that is the end of input.
  if (!::ReadFile(input_handle(), raw.data() + held, static_cast<DWORD>(room - held), &got,
                  nullptr) ||
      got == 0) {
    input_ended_ = true;
    if (undecoded_.empty()) return false;
    got = 0;  // what was held is all there is: decoded as it stands
  }
  raw.resize(held + got);
  const size_t whole = input_ended_ ? raw.size() : whole_characters(raw, input_code_page_);
  undecoded_.assign(raw, whole, std::string::npos);
  raw.resize(whole);
  const bool ascii = std::all_of(raw.begin(), raw.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string decoded = ascii ? std::move(raw) : from_code_page(raw, input_code_page_);
  std::memcpy(buffer_.data() + end_, decoded.data(), decoded.size());
  end_ += decoded.size();
  return !decoded.empty() || !input_ended_;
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

namespace {

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

bool WindowsTerminal::read_console_line(std::string& line, size_t limit) {
  // The console edits the line and echoes it; Enter hands it over whole,
  // ended by CR LF, which reaches the dialogue as LF, as a text stream gives
  // it. Ctrl-Z at the start of a line is the end of input, as on DOS.
  if (typed_.empty()) {
    // The rest of an echoed key outside ASCII comes first, as on a terminal
    // the bytes the keystroke read left.
    if (key_rest_shown_) typed_ = key_rest_;
    key_rest_.clear();
    key_rest_shown_ = false;
    InputModeFor mode(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    wchar_t buffer[1024];
    do {
      DWORD got = 0;
      size_t start = 0;
      if (high_surrogate_) buffer[start++] = high_surrogate_;
      high_surrogate_ = 0;
      if (!::ReadConsoleW(input_handle(), buffer + start, static_cast<DWORD>(1024 - start), &got,
                          nullptr) ||
          got == 0) {
        return false;
      }
      size_t n = start + got;
      // A character the read cut in two waits for its second half.
      if (is_high_surrogate(buffer[n - 1])) high_surrogate_ = buffer[--n];
      typed_.append(narrow(std::wstring_view(buffer, n)));
      // A line longer than any word is held only up to the limit; the
      // console keeps handing over the rest, which is dropped.
      if (typed_.size() > limit + 2 && typed_.back() != '\n') typed_.resize(limit + 2);
    } while (typed_.empty() || typed_.back() != '\n');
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
  key_rest_.clear();
  key_rest_shown_ = false;
  if (input_is_console_) return read_console_key();
  // Not a console: every byte is a keystroke.
  if (begin_ == end_ && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[begin_++]);
}

int WindowsTerminal::read_console_key() {
  // Neither line input nor echo; processed input stays on, so that Ctrl-C
  // reaches the handler as a Ctrl-C event and ends the program.
  InputModeFor mode(ENABLE_PROCESSED_INPUT);
  wchar_t first_half = 0;
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!::ReadConsoleInputW(input_handle(), &record, 1, &got) || got != 1) return -1;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const wchar_t c = key.uChar.UnicodeChar;
    if (c == CTRL_C) end_by_interrupt();  // a console that delivered it as a key
    // Esc, and a cursor or function key (two codes from a DOS keystroke
    // read), is one key that is no character.
    if (c == ESC) return FUNCTION_KEY;
    // Backspace: at a keystroke there is nothing typed for it to erase.
    if (key.wVirtualKeyCode == VK_BACK) return FUNCTION_KEY;
    if (c != 0 && c < 0x80) return c;
    if (c == 0) {
      if (is_modifier(key.wVirtualKeyCode)) continue;
      return FUNCTION_KEY;
    }
    // A character beyond the first plane comes as two halves.
    if (is_high_surrogate(c)) {
      first_half = c;
      continue;
    }
    wchar_t whole[2] = {first_half, c};
    const std::string bytes =
        first_half ? narrow(std::wstring_view(whole, 2)) : narrow(std::wstring_view(&c, 1));
    if (bytes.empty()) continue;
    key_rest_ = bytes.substr(1);
    return static_cast<unsigned char>(bytes[0]);
  }
}

bool WindowsTerminal::output_is_terminal() { return out_.is_console; }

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

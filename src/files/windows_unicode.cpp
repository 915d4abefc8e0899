#include "files/windows_unicode.h"

#include <algorithm>

namespace {

constexpr UINT UTF8 = CP_UTF8;

int whole_size(size_t n) { return static_cast<int>(std::min<size_t>(n, 1u << 30)); }

std::wstring to_wide(std::string_view bytes, UINT code_page) {
  if (bytes.empty()) return {};
  const int n =
      ::MultiByteToWideChar(code_page, 0, bytes.data(), whole_size(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    ::MultiByteToWideChar(code_page, 0, bytes.data(), whole_size(bytes.size()), wide.data(), n);
  }
  return wide;
}

// UTF-16 in a code page; `exact` asks for no nearest fit and reports, in
// `lost`, whether a character had to be replaced.
std::string from_wide(std::wstring_view wide, UINT code_page, bool exact, bool* lost) {
  if (lost) *lost = false;
  if (wide.empty()) return {};
  // UTF-8 and UTF-7 take neither the flag nor the question.
  const bool plain = code_page == CP_UTF8 || code_page == CP_UTF7;
  const DWORD flags = exact && !plain ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL used_default = FALSE;
  BOOL* asked = exact && !plain ? &used_default : nullptr;
  const int n = ::WideCharToMultiByte(code_page, flags, wide.data(), whole_size(wide.size()),
                                      nullptr, 0, nullptr, asked);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(code_page, flags, wide.data(), whole_size(wide.size()), bytes.data(), n,
                          nullptr, asked);
  }
  if (lost) *lost = n <= 0 || used_default;
  return bytes;
}

}  // namespace

std::wstring widen(std::string_view utf8) { return to_wide(utf8, UTF8); }

std::string narrow(std::wstring_view utf16) { return from_wide(utf16, UTF8, false, nullptr); }

std::string from_code_page(std::string_view bytes, UINT code_page) {
  return code_page == UTF8 ? std::string(bytes) : narrow(to_wide(bytes, code_page));
}

std::string to_code_page(std::string_view utf8, UINT code_page) {
  return code_page == UTF8 ? std::string(utf8) : from_wide(widen(utf8), code_page, false, nullptr);
}

bool to_code_page_exactly(std::string_view utf8, UINT code_page, std::string& bytes) {
  bool lost = false;
  const std::wstring wide = widen(utf8);
  bytes = from_wide(wide, code_page, true, &lost);
  // A character that does not come back the same (a UTF-8 that was not
  // valid) is not held exactly either.
  return !lost && to_wide(bytes, code_page) == wide;
}

size_t whole_characters(std::string_view bytes, UINT code_page) {
  if (code_page == UTF8) {
    // Back over at most three continuation bytes to the sequence's start.
    size_t start = bytes.size();
    for (int i = 0; i < 4 && start > 0; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[--start]);
      if ((c & 0xC0) == 0x80) continue;
      const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
      return bytes.size() - start >= length || c < 0xC0 ? bytes.size() : start;
    }
    return bytes.size();
  }
  CPINFO info;
  if (!::GetCPInfo(code_page, &info) || info.MaxCharSize < 2) return bytes.size();
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t length = ::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[at])) ? 2 : 1;
    if (at + length > bytes.size()) break;
    at += length;
  }
  return at;
}

UINT console_input_code_page() {
  const UINT code_page = ::GetConsoleCP();
  return code_page != 0 ? code_page : ::GetOEMCP();
}

UINT console_output_code_page() {
  const UINT code_page = ::GetConsoleOutputCP();
  return code_page != 0 ? code_page : ::GetOEMCP();
}

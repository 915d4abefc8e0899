#pragma once
// Names on Windows: the program keeps them as UTF-8, as on POSIX, and the
// system takes them as UTF-16; the console, a pipe and a batch file carry
// them in a code page. The conversions happen here, at the host's edge.
#include <windows.h>

#include <string>
#include <string_view>

// UTF-8 to UTF-16 and back.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Bytes in a code page as UTF-8, and UTF-8 as the nearest a code page holds
// (for what is only shown).
std::string from_code_page(std::string_view bytes, UINT code_page);
std::string to_code_page(std::string_view utf8, UINT code_page);

// UTF-8 in a code page only when every character is held exactly there: no
// nearest fit, no default character in place of one. False otherwise.
bool to_code_page_exactly(std::string_view utf8, UINT code_page, std::string& bytes);

// How many bytes at the start of `bytes` are whole characters of the code
// page: a lead byte of a double-byte code page, or the start of a UTF-8
// sequence, that ends the block waits for the rest.
size_t whole_characters(std::string_view bytes, UINT code_page);

// The code page a console's text is in: the console's own when there is
// one, else the OEM code page, which the command interpreter reads a batch
// file in and a console would start with.
UINT console_input_code_page();
UINT console_output_code_page();

#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "fits/card.h"

// The value of a keyword card, as the cards of a header hold it: the keyword
// in columns 1 to 8, "= " in columns 9 and 10, and the value in free format
// after them, up to a comment that a '/' begins.
struct KeywordValue {
  enum class Kind {
    none,     // no value indicator, or nothing after it
    integer,  // an optional sign and digits, within 64 bits
    logical,  // T or F
    string,   // between single quotes, '' standing for one
    other,    // anything else: a real, a complex, an integer too large
  };
  Kind kind = Kind::none;
  int64_t integer = 0;
  bool logical = false;
  std::string text;  // a string's characters, trailing blanks dropped; else the value as written
};

// The keyword of an 80-byte card: its first eight bytes, trailing blanks
// dropped.
std::string_view card_keyword(const char* card);

// The value of an 80-byte card.
KeywordValue card_keyword_value(const char* card);

#pragma once
#include <cstddef>
#include <string_view>

// Whether a card, or a short last piece of `length` bytes, has the keyword
// (at most eight letters) and the logical value T: the keyword field is the
// keyword and blanks, "= " follows it, and after blanks comes a T that ends
// the value (the end of the card, a blank or the slash of a comment).
bool is_logical_true(const char* card, size_t length, std::string_view keyword);

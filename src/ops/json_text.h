#pragma once
#include <string>
#include <string_view>

// A string as JSON writes it, between double quotes. Header bytes and file
// names are bytes, not text: a valid UTF-8 sequence stays as it is, and
// any other byte outside printable ASCII is written as \u00XX, the
// character of that number, so that the document is always valid JSON.
std::string json_string(std::string_view text);

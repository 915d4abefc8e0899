#include "fits/keyword_value.h"

namespace {

bool ends_value(const char* card, size_t at) {
  while (at < CARD_SIZE && card[at] == ' ') ++at;
  return at == CARD_SIZE || card[at] == '/';
}

// A quoted string from column 11 on: '' is one quote; the closing quote
// must be followed by blanks or a comment.
bool read_string(const char* card, size_t at, std::string& text) {
  ++at;  // the opening quote
  for (; at < CARD_SIZE; ++at) {
    if (card[at] != '\'') {
      text.push_back(card[at]);
      continue;
    }
    if (at + 1 < CARD_SIZE && card[at + 1] == '\'') {
      text.push_back('\'');
      ++at;
      continue;
    }
    // Trailing blanks are not part of a string's value; leading ones are.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return ends_value(card, at + 1);
  }
  return false;
}

bool read_integer(const char* card, size_t at, int64_t& value) {
  bool negative = false;
  if (card[at] == '+' || card[at] == '-') negative = card[at++] == '-';
  if (at == CARD_SIZE || card[at] < '0' || card[at] > '9') return false;
  // Accumulated as a negative number, so that the most negative value fits.
  int64_t sum = 0;
  for (; at < CARD_SIZE && card[at] >= '0' && card[at] <= '9'; ++at) {
    const int digit = card[at] - '0';
    if (__builtin_mul_overflow(sum, 10, &sum) || __builtin_sub_overflow(sum, digit, &sum)) {
      return false;
    }
  }
  if (!ends_value(card, at)) return false;
  if (!negative && __builtin_mul_overflow(sum, -1, &sum)) return false;
  value = sum;
  return true;
}

}  // namespace

std::string_view card_keyword(const char* card) {
  size_t length = KEYWORD_SIZE;
  while (length > 0 && card[length - 1] == ' ') --length;
  return std::string_view(card, length);
}

KeywordValue card_keyword_value(const char* card) {
  KeywordValue value;
  if (card[KEYWORD_SIZE] != '=' || card[KEYWORD_SIZE + 1] != ' ') return value;
  size_t at = KEYWORD_SIZE + 2;
  while (at < CARD_SIZE && card[at] == ' ') ++at;
  if (at == CARD_SIZE || card[at] == '/') return value;
  if (card[at] == '\'' && read_string(card, at, value.text)) {
    value.kind = KeywordValue::Kind::string;
    return value;
  }
  value.text.clear();
  if ((card[at] == 'T' || card[at] == 'F') && ends_value(card, at + 1)) {
    value.kind = KeywordValue::Kind::logical;
    value.logical = card[at] == 'T';
  } else if (read_integer(card, at, value.integer)) {
    value.kind = KeywordValue::Kind::integer;
  } else {
    value.kind = KeywordValue::Kind::other;
  }
  // The value as written, up to its comment, for a message about it.
  size_t end = at;
  while (end < CARD_SIZE && card[end] != '/') ++end;
  value.text.assign(card + at, end - at);
  while (!value.text.empty() && value.text.back() == ' ') value.text.pop_back();
  return value;
}

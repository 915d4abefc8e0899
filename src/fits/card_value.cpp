/*
 * Matches a card byte by byte in place, without parsing other kinds of value.
 */
#include "fits/card_value.h"

#include "fits/card.h"

bool is_logical_true(const char* card, size_t length, std::string_view keyword) {
  // Eleven bytes are the least that can match: eight of keyword, "= " and the T.
  if (keyword.size() > KEYWORD_SIZE || length < KEYWORD_SIZE + 3) return false;
  for (size_t i = 0; i < KEYWORD_SIZE; ++i) {
    const char wanted = i < keyword.size() ? keyword[i] : ' ';
    if (card[i] != wanted) return false;
  }
  if (card[KEYWORD_SIZE] != '=' || card[KEYWORD_SIZE + 1] != ' ') return false;
  size_t at = KEYWORD_SIZE + 2;
  while (at < length && card[at] == ' ') ++at;
  if (at == length || card[at] != 'T') return false;
  ++at;
  return at == length || card[at] == ' ' || card[at] == '/';
}

#pragma once
#include <array>
#include <cstddef>

inline constexpr size_t CARD_SIZE = 80;
inline constexpr size_t KEYWORD_SIZE = 8;   // the keyword field of a card
inline constexpr size_t BLOCK_SIZE = 2880;  // 36 cards

using Card = std::array<char, CARD_SIZE>;

/*
 * Answers questions from an Hdu's fields as they stand; a lookup scans `kept` in header order and
 * points into it.
 */
#include "fits/hdu.h"

std::string Hdu::kind() const {
  if (number == 0) return groups ? "GROUPS" : "PRIMARY";
  if (xtension == "BINTABLE" && zimage) return "compressed IMAGE";
  return xtension;
}

const KeptKeyword* Hdu::find(std::string_view keyword) const {
  for (const KeptKeyword& card : kept) {
    if (card.keyword == keyword) return &card;
  }
  return nullptr;
}

#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fits/hdu.h"

// Which HDU of a file is meant: by its number (0 for the primary), or by its
// EXTNAME, compared without regard to case, and EXTVER (1 where it is not
// given, and for an HDU whose header has none).
struct HduChoice {
  bool by_number = false;
  size_t number = 0;
  std::string name;
  int64_t version = 1;
  std::string text;  // as it was written: "3", "SCI", "SCI,2"

  bool matches(const Hdu& hdu) const;
};

// Reads "N", "NAME" or "NAME,VER" (blanks around the parts are dropped);
// nothing when the text is none of them.
std::optional<HduChoice> parse_hdu_choice(std::string_view text);

// A name of the form FILE[HDU] split into FILE and HDU; nothing when the
// name does not end so.
struct NamedChoice {
  std::string file;
  std::string hdu;
};
std::optional<NamedChoice> split_named_choice(std::string_view name);

// Takes the HDUs of a walk one after another and keeps the one the choice
// means, telling apart none and more than one.
class HduChooser {
 public:
  explicit HduChooser(const HduChoice& choice) : choice_(choice) {}

  void consider(const Hdu& hdu);
  // By number, the walk can stop once the HDU is found.
  bool settled() const { return choice_.by_number && !matches_.empty(); }

  // The one HDU meant; nullptr when none or several answer to the choice.
  const Hdu* chosen() const { return matches_.size() == 1 ? &chosen_ : nullptr; }
  // Why there is no one HDU, after a walk of all `hdu_count` HDUs.
  std::string why_not(size_t hdu_count) const;

 private:
  HduChoice choice_;
  Hdu chosen_;
  std::vector<size_t> matches_;
};

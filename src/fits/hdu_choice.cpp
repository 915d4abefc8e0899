/*
 * Turns a written choice into a number or a name with a version, and tests HDUs against it. A
 * chooser is fed the HDUs of a walk in turn: it copies the first that matches and notes the number
 * of every match. Those numbers then decide whether there is one answer, and word the message when
 * there is not.
 */
#include "fits/hdu_choice.h"

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A decimal number of at most 18 digits.
std::optional<int64_t> small_number(std::string_view text) {
  // Eighteen digits stay below 2^63, so the sum can't overflow; a longer run of digits is no
  // number here.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

// By number, the name and version are ignored; by name, an HDU without EXTNAME can't match.
bool HduChoice::matches(const Hdu& hdu) const {
  if (by_number) return hdu.number == number;
  return hdu.extname && same_name(*hdu.extname, name) && hdu.version() == version;
}

std::optional<HduChoice> parse_hdu_choice(std::string_view text) {
  HduChoice choice;
  choice.text = std::string(text);
  const std::string_view whole = trimmed(text);
  // A number is tried first, so "3" is HDU 3; an HDU whose EXTNAME is 3 can be reached as "3,1".
  if (const std::optional<int64_t> number = small_number(whole)) {
    choice.by_number = true;
    choice.number = static_cast<size_t>(*number);
    return choice;
  }
  const size_t comma = whole.find(',');
  const std::string_view name = trimmed(whole.substr(0, comma));
  if (name.empty() || name.find_first_of(",[]") != std::string_view::npos) return std::nullopt;
  choice.name = std::string(name);
  if (comma != std::string_view::npos) {
    const std::optional<int64_t> version = small_number(trimmed(whole.substr(comma + 1)));
    if (!version) return std::nullopt;
    choice.version = *version;
  }
  return choice;
}

std::optional<NamedChoice> split_named_choice(std::string_view name) {
  if (!name.ends_with(']')) return std::nullopt;
  // The last bracket counts: "a[1].fits[2]" gives "a[1].fits" and "2".
  const size_t open = name.rfind('[');
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  return NamedChoice{std::string(name.substr(0, open)),
                     std::string(name.substr(open + 1, name.size() - open - 2))};
}

void HduChooser::consider(const Hdu& hdu) {
  if (!choice_.matches(hdu)) return;
  // Only the first match is copied; later ones add just their numbers, enough to show that the
  // choice is ambiguous.
  if (matches_.empty()) chosen_ = hdu;
  matches_.push_back(hdu.number);
}

std::string HduChooser::why_not(size_t hdu_count) const {
  if (matches_.empty()) {
    if (!choice_.by_number) return "no HDU is named " + choice_.text;
    // Three HDUs read "3 HDUs (0 to 2)", a single one "1 HDU (0)".
    return "there is no HDU " + std::to_string(choice_.number) + ": the file has " +
           std::to_string(hdu_count) + (hdu_count == 1 ? " HDU (0)" : " HDUs (0 to ") +
           (hdu_count == 1 ? "" : std::to_string(hdu_count - 1) + ")");
  }
  std::string numbers;
  for (size_t i = 0; i < matches_.size(); ++i) {
    // Three matches are joined as "1, 3 and 4".
    if (i > 0) numbers += i + 1 == matches_.size() ? " and " : ", ";
    numbers += std::to_string(matches_[i]);
  }
  return "HDUs " + numbers + (matches_.size() == 2 ? " are both" : " are all") + " named " +
         choice_.text + ": choose one by its number";
}

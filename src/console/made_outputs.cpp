/*
 * Remembers outputs by number: three parallel arrays hold path, identity and input, and two hash
 * tables lead from a path or an identity to that number. add() appends to the arrays first, then
 * enters the number in the tables, rebuilding both when they get too full. A lookup tries the path
 * before the identity.
 */
#include "console/made_outputs.h"

#include <functional>

namespace {

constexpr FileIdentity NO_IDENTITY{~uint64_t{0}, ~uint64_t{0}};

uint64_t hash_of(std::string_view path) { return std::hash<std::string_view>{}(path); }

uint64_t hash_of(const FileIdentity& identity) {
  return identity.index * 0x9E3779B97F4A7C15ull ^ identity.volume;
}

}  // namespace

template <typename Matches>
std::optional<uint32_t> MadeOutputs::find(uint64_t hash, const std::vector<uint32_t>& slots,
                                          Matches matches) const {
  if (slots.empty()) return std::nullopt;
  // The size is a power of two (64, then doubled), so the mask keeps the probe in range; the walk
  // ends because empty slots remain.
  const size_t mask = slots.size() - 1;
  for (size_t at = hash & mask; slots[at] != 0; at = (at + 1) & mask) {
    if (matches(slots[at] - 1)) return slots[at] - 1;
  }
  return std::nullopt;
}

void MadeOutputs::insert(std::vector<uint32_t>& slots, uint64_t hash, uint32_t output) {
  const size_t mask = slots.size() - 1;
  size_t at = hash & mask;
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = output + 1;
}

void MadeOutputs::grow() {
  const size_t size = by_path_.empty() ? 64 : by_path_.size() * 2;
  by_path_.assign(size, 0);
  by_identity_.assign(size, 0);
  for (uint32_t output = 0; output < inputs_.size(); ++output) {
    insert(by_path_, hash_of(paths_[output]), output);
    // An output without an identity stays out of this table, or all such outputs would crowd into
    // one run of slots.
    if (!(identities_[output] == NO_IDENTITY))
      insert(by_identity_, hash_of(identities_[output]), output);
  }
}

void MadeOutputs::add(std::string_view path, const std::optional<FileIdentity>& identity,
                      uint32_t input) {
  const uint32_t output = static_cast<uint32_t>(inputs_.size());
  paths_.push_back(path);
  inputs_.push_back(input);
  identities_.push_back(identity.value_or(NO_IDENTITY));
  // The 33rd output finds 64 slots too few (66 > 64) and doubles them to 128. grow() enters the
  // new output too, so inserting it below would duplicate it.
  if (2 * inputs_.size() > by_path_.size()) {
    grow();
    return;
  }
  insert(by_path_, hash_of(path), output);
  if (identity) insert(by_identity_, hash_of(*identity), output);
}

std::optional<uint32_t> MadeOutputs::input_of(std::string_view path,
                                              const std::optional<FileIdentity>& identity) const {
  const std::optional<uint32_t> found =
      find(hash_of(path), by_path_, [&](uint32_t output) { return paths_[output] == path; });
  if (found) return inputs_[*found];
  if (identity) return input_of_file(*identity);
  return std::nullopt;
}

std::optional<uint32_t> MadeOutputs::input_of_file(const FileIdentity& identity) const {
  const std::optional<uint32_t> found = find(hash_of(identity), by_identity_, [&](uint32_t output) {
    return identities_[output] == identity;
  });
  if (!found) return std::nullopt;
  return inputs_[*found];
}

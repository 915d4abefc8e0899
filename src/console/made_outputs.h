#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/host_files.h"
#include "files/name_block.h"

// The outputs one run has made, each by its path and, where it exists, the
// identity of its file, and from which input: so that a second output
// falling on one of them is found in constant time, whatever the number of
// outputs. A split of a file of 50,000 HDUs makes 100,001; each costs a few
// tens of bytes here, its path kept once in one block.
class MadeOutputs {
 public:
  void add(std::string_view path, const std::optional<FileIdentity>& identity, uint32_t input);
  // The input of the output made earlier at `path`, or at the file of
  // `identity`.
  std::optional<uint32_t> input_of(std::string_view path,
                                   const std::optional<FileIdentity>& identity) const;
  // The input of the output made earlier at the file of `identity`.
  std::optional<uint32_t> input_of_file(const FileIdentity& identity) const;

 private:
  void grow();
  template <typename Matches>
  std::optional<uint32_t> find(uint64_t hash, const std::vector<uint32_t>& slots,
                               Matches matches) const;
  static void insert(std::vector<uint32_t>& slots, uint64_t hash, uint32_t output);

  NameBlock paths_;                       // per output
  std::vector<uint32_t> inputs_;          // per output
  std::vector<FileIdentity> identities_;  // per output; none: volume and index all ones
  // Open-addressed tables of output numbers + 1 (0: empty), by the hash of
  // the path and of the identity, never more than half full.
  std::vector<uint32_t> by_path_;
  std::vector<uint32_t> by_identity_;
};

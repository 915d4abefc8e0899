#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Many names kept in one block, each read back by its number: a name costs
// its own bytes and five more, where a std::string each would cost at least
// 32 and an allocation. For the outputs of a split of many HDUs, which are
// all remembered until their common commit.
class NameBlock {
 public:
  void push_back(std::string_view name) {
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    text_.append(name);
    text_.push_back('\0');
  }
  std::string_view operator[](size_t i) const {
    return std::string_view(text_.data() + starts_[i]);
  }
  std::string at(size_t i) const { return std::string((*this)[i]); }
  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view back() const { return (*this)[size() - 1]; }
  void clear() {
    text_.clear();
    starts_.clear();
  }

 private:
  std::string text_;  // each name and a NUL
  std::vector<uint32_t> starts_;
};

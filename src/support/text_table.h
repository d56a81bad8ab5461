#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvarine {

// Numbers distinct texts in the order first seen. Each text is copied once
// into blocks that never move, and the index holds only numbers, so that
// hundreds of thousands of distinct short texts (cited addresses) cost little
// more than their bytes, and looking up a text seen before allocates nothing.
class TextTable {
 public:
  TextTable() : slots_(1 << 10, kEmpty) {}

  // The number of `text`, and whether it was added now.
  std::pair<uint32_t, bool> intern(std::string_view text) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    const uint64_t hash = std::hash<std::string_view>{}(text);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      if (slots_[i] == kEmpty) {
        slots_[i] = static_cast<uint32_t>(texts_.size());
        texts_.push_back(keep(text));
        hashes_.push_back(hash);
        return {slots_[i], true};
      }
      if (hashes_[slots_[i]] == hash && texts_[slots_[i]] == text) return {slots_[i], false};
    }
  }

  std::string_view text(uint32_t number) const { return texts_[number]; }
  std::size_t size() const { return texts_.size(); }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr std::size_t kBlock = 1 << 20;

  std::string_view keep(std::string_view text) {
    if (text.size() > kBlock / 4) {
      const auto& kept = big_.emplace_back(text);
      return kept;
    }
    if (blocks_.empty() || used_ + text.size() > kBlock) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    if (!text.empty()) std::char_traits<char>::copy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

  void grow() {
    std::vector<uint32_t> slots(slots_.size() * 2, kEmpty);
    const std::size_t mask = slots.size() - 1;
    for (uint32_t n = 0; n < texts_.size(); ++n) {
      std::size_t i = hashes_[n] & mask;
      while (slots[i] != kEmpty) i = (i + 1) & mask;
      slots[i] = n;
    }
    slots_.swap(slots);
  }

  std::vector<uint32_t> slots_;
  std::vector<std::string_view> texts_;
  std::vector<uint64_t> hashes_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::deque<std::string> big_;
  std::size_t used_ = 0;
};

}  // namespace kelvarine

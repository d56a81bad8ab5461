#pragma once
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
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
    const auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(text));
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == kEmpty) {
        const auto number = static_cast<uint32_t>(texts_.size());
        slots_[i] = (uint64_t{hash} << 32) | number;
        texts_.push_back(keep(text));
        return {number, true};
      }
      const auto number = static_cast<uint32_t>(slot);
      if (static_cast<uint32_t>(slot >> 32) == hash && texts_[number] == text) return {number, false};
    }
  }

  std::string_view text(uint32_t number) const { return texts_[number]; }
  std::size_t size() const { return texts_.size(); }

 private:
  static constexpr uint64_t kEmpty = UINT64_MAX;  // a slot: the text's hash (32 bits) and number
  static constexpr std::size_t kBlock = 2 << 20;  // one huge page

  std::string_view keep(std::string_view text) {
    if (text.size() > kBlock / 4) {
      const auto& kept = big_.emplace_back(text);
      return kept;
    }
    if (blocks_.empty() || used_ + text.size() > kBlock) {
      // Aligned and marked for huge pages: touching fresh memory page by page
      // costs more than everything else the table does.
      void* block = std::aligned_alloc(kBlock, kBlock);
      if (!block) throw std::bad_alloc();
      (void)madvise(block, kBlock, MADV_HUGEPAGE);
      blocks_.emplace_back(static_cast<char*>(block));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    if (!text.empty()) std::char_traits<char>::copy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

  void grow() {
    std::vector<uint64_t> slots(slots_.size() * 2, kEmpty);
    const std::size_t mask = slots.size() - 1;
    for (const uint64_t slot : slots_) {
      if (slot == kEmpty) continue;
      std::size_t i = (slot >> 32) & mask;
      while (slots[i] != kEmpty) i = (i + 1) & mask;
      slots[i] = slot;
    }
    slots_.swap(slots);
  }

  std::vector<uint64_t> slots_;
  std::vector<std::string_view> texts_;
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::vector<std::unique_ptr<char, Free>> blocks_;
  std::deque<std::string> big_;
  std::size_t used_ = 0;
};

}  // namespace kelvarine

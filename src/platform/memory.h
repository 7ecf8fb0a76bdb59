#pragma once
// Large buffers straight from the OS: a hive read into memory, the cell bitmaps that span it, and
// the converted listing bytes. Where first touching a small page is costly (a page fault each,
// dearer still under a hypervisor), such a block on large pages is present after a few faults.
#include <cstddef>
#include <cstdlib>
#include <memory>

/// A zero-filled block of `size` bytes, on large pages where the OS offers them, else with its
/// pages made present at once: filling a big buffer one small page fault at a time costs more
/// than reading it.
/// nullptr when the memory is not there. Free it with freeBlock and the same size.
std::byte* allocateBlock(std::size_t size);
void freeBlock(std::byte* block, std::size_t size);

/// Ends the process: memory the run cannot do without is not there (CONTRIBUTING, "Running out of
/// memory").
[[noreturn]] inline void outOfMemory() { std::abort(); }

/// Gives a block of `capacity` bytes back to the OS.
struct BlockRelease {
  std::size_t capacity = 0;
  void operator()(std::byte* block) const { freeBlock(block, capacity); }
};

/// An allocator for the few big, long-lived arrays that are zeroed or filled whole at once; not
/// for small ones, since each allocation is a call to the OS.
template <typename T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <typename U>
  explicit BlockAllocator(const BlockAllocator<U>& /*other*/) {}
  T* allocate(std::size_t count) {
    std::byte* block = allocateBlock(count * sizeof(T));
    if (block == nullptr) outOfMemory();
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* items, std::size_t count) { freeBlock(reinterpret_cast<std::byte*>(items), count * sizeof(T)); }
  template <typename U>
  bool operator==(const BlockAllocator<U>& /*other*/) const {
    return true;
  }
};

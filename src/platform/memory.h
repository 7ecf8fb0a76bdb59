#pragma once
// Large buffers straight from the OS, for a hive read into memory.
#include <cstddef>

/// A zero-filled block of `size` bytes, on large pages where the OS offers them, else with its
/// pages made present at once: filling a big buffer one small page fault at a time costs more
/// than reading it.
/// nullptr when the memory is not there. Free it with freeBlock and the same size.
std::byte* allocateBlock(std::size_t size);
void freeBlock(std::byte* block, std::size_t size);

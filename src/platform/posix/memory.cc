#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and fault on use
#endif

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// A mapping whose length is a multiple of the large page is placed on a large-page boundary, so
// all of it can be on large pages, not only the large pages that happen to lie within it.
std::size_t mappedSize(std::size_t size) {
  if (size == 0) return 1;
  if (size < kLargePage || size > SIZE_MAX - kLargePage) return size;
  return (size + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

std::byte* allocateBlock(std::size_t size) {
  size = mappedSize(size);
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // On large pages the read that fills the block faults it in a few hundred steps; populating it
  // first as well only adds a pass that zeroes it, and that pass is slow right after another
  // process gave large pages back.
  if (madvise(block, size, MADV_HUGEPAGE) == 0) return static_cast<std::byte*>(block);
#endif
  (void)madvise(block, size, MADV_POPULATE_WRITE);
  return static_cast<std::byte*>(block);
}

void freeBlock(std::byte* block, std::size_t size) {
  if (block != nullptr) munmap(block, mappedSize(size));
}

#include "platform/memory.h"

#include <sys/mman.h>

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and fault on use
#endif

}  // namespace

std::byte* allocateBlock(std::size_t size) {
  if (size == 0) size = 1;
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
  if (block != nullptr) munmap(block, size == 0 ? 1 : size);
}

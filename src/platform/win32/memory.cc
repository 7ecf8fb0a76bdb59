/*
 * Takes zero-filled blocks straight from the system's pages; null means failure.
 */
#include "platform/memory.h"

#include <windows.h>

std::byte* allocateBlock(std::size_t size) {
  // VirtualAlloc refuses a size of zero.
  if (size == 0) size = 1;
  return static_cast<std::byte*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void freeBlock(std::byte* block, std::size_t /*size*/) {
  // MEM_RELEASE requires size 0 and frees the whole reservation.
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

#pragma once
// A buffer that only grows, so a walk allocates for its largest key rather than once per key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

template <typename T>
struct GrowBuffer {
  std::unique_ptr<T[]> storage;
  std::size_t capacity = 0;

  /// Makes room for `count` elements (contents are not kept). The sizes come from a key's query,
  /// which a damaged hive can inflate to gigabytes: a size that cannot be had returns false.
  [[nodiscard]] bool reserve(std::uint64_t count) {
    if (count <= capacity) return true;
    if (count > SIZE_MAX / sizeof(T)) return false;
    std::unique_ptr<T[]> fresh(new (std::nothrow) T[static_cast<std::size_t>(count)]);
    if (!fresh) return false;
    storage = std::move(fresh);
    capacity = static_cast<std::size_t>(count);
    return true;
  }

  /// The first `count` elements; `count` must not exceed what was reserved.
  std::span<T> first(std::size_t count) { return {storage.get(), count}; }
};

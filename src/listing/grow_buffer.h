#pragma once
// A buffer that only grows, so a walk allocates for its largest key rather than once per key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <type_traits>

struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};

/// For plain units (code units, bytes), which need no constructor.
template <typename T>
struct GrowBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);
  std::unique_ptr<T[], FreeMemory> storage;
  std::size_t capacity = 0;

  /// Makes room for `count` elements (contents are not kept). The sizes come from a key's query,
  /// which a damaged hive can inflate to gigabytes: a size that cannot be had returns false.
  [[nodiscard]] bool reserve(std::uint64_t count) {
    if (count <= capacity) return true;
    if (count > SIZE_MAX / sizeof(T)) return false;
    std::unique_ptr<T[], FreeMemory> fresh(static_cast<T*>(std::malloc(static_cast<std::size_t>(count) * sizeof(T))));
    if (!fresh) return false;
    storage = std::move(fresh);
    capacity = static_cast<std::size_t>(count);
    return true;
  }

  /// The first `count` elements; `count` must not exceed what was reserved.
  std::span<T> first(std::size_t count) { return {storage.get(), count}; }
};

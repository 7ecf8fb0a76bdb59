#pragma once
// Placeholder: the hive reader defines HiveFile here.
#include <cstddef>
#include <span>

struct HiveFile {
  std::span<const std::byte> image;
};

#pragma once
// CRC-32 (IEEE 802.3, reflected, as GPT headers and their entry arrays are checked).
#include <cstdint>

#include "disk/le_bytes.h"

[[nodiscard]] std::uint32_t crc32Of(DiskBytes bytes, std::uint32_t crc = 0);

#pragma once
// The vector types the hot text loops share: GCC and Clang lower them to SSE2 on x86-64 and to
// plain integer code where there is no vector unit. Their loads and stores take the bytes as this
// machine stores them, so the loops that read little-endian units through them run under
// `if constexpr (kLittleEndian)` and keep a unit-at-a-time path for the rest.
#include <bit>
#include <cstdint>

typedef std::uint16_t Units8 __attribute__((vector_size(16)));
typedef std::uint16_t Units16 __attribute__((vector_size(32)));
typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

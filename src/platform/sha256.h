#pragma once
// SHA-256 as the system computes it (libcrypto on Linux, BCrypt on Windows).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

/// A running digest; its value is the system's own state.
struct Sha256 {
  std::uintptr_t value = 0;
};

using Sha256Digest = std::array<std::byte, 32>;

/// Starts a digest. False when the system offers none (`out` untouched).
[[nodiscard]] bool beginSha256(Sha256& out);
/// Adds `bytes` to the digest.
void addSha256(Sha256 digest, std::span<const std::byte> bytes);
/// The digest of everything added; the state is released.
void endSha256(Sha256 digest, Sha256Digest& out);

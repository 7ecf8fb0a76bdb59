#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

// The algorithm's provider, opened once for the process: threads hash at the same time, each with
// an object of its own.
BCRYPT_ALG_HANDLE sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  return provider;
}

}  // namespace

bool beginSha256(Sha256& out) {
  const BCRYPT_ALG_HANDLE provider = sha256Provider();
  if (provider == nullptr) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) != 0) return false;
  out.value = reinterpret_cast<std::uintptr_t>(hash);
  return true;
}

void addSha256(Sha256 digest, std::span<const std::byte> bytes) {
  // BCryptHashData takes a ULONG count: large spans go in pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t take = bytes.size() < kPiece ? bytes.size() : kPiece;
    (void)BCryptHashData(reinterpret_cast<BCRYPT_HASH_HANDLE>(digest.value),
                         reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data())), static_cast<ULONG>(take), 0);
    bytes = bytes.subspan(take);
  }
}

void endSha256(Sha256 digest, Sha256Digest& out) {
  const BCRYPT_HASH_HANDLE hash = reinterpret_cast<BCRYPT_HASH_HANDLE>(digest.value);
  (void)BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()), 0);
  (void)BCryptDestroyHash(hash);
}

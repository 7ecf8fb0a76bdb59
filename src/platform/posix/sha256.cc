/*
 * Computes SHA-256 through OpenSSL's EVP interface, carrying the heap-allocated context between
 * calls as an integer in Sha256. Each successful beginSha256 needs exactly one endSha256, which
 * frees the context; any number of addSha256 calls may come between.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

bool beginSha256(Sha256& out) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return false;
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    // The handle is not handed out on failure, so nobody else could free the context.
    EVP_MD_CTX_free(context);
    return false;
  }
  out.value = reinterpret_cast<std::uintptr_t>(context);
  return true;
}

void addSha256(Sha256 digest, std::span<const std::byte> bytes) {
  (void)EVP_DigestUpdate(reinterpret_cast<EVP_MD_CTX*>(digest.value), bytes.data(), bytes.size());
}

void endSha256(Sha256 digest, Sha256Digest& out) {
  EVP_MD_CTX* context = reinterpret_cast<EVP_MD_CTX*>(digest.value);
  unsigned length = 0;
  (void)EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()), &length);
  EVP_MD_CTX_free(context);
}

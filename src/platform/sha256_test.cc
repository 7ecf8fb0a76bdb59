/*
 * Checks the SHA-256 wrapper against known digests: digestOf feeds its pieces through begin, add
 * and end in that order, and hexOf turns the 32 bytes into the lower-case text the expectations
 * use.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string hexOf(const Sha256Digest& digest) {
  std::string text;
  for (std::byte b : digest) {
    // High nibble first: 0xba gives 11, "b", then 10, "a".
    text += "0123456789abcdef"[std::to_integer<unsigned>(b) >> 4];
    text += "0123456789abcdef"[std::to_integer<unsigned>(b) & 15];
  }
  return text;
}

std::string digestOf(std::initializer_list<std::string_view> pieces) {
  Sha256 sha;
  // No expected digest equals this text, so a system without SHA-256 fails the test.
  if (!beginSha256(sha)) return "no digest";
  for (std::string_view piece : pieces) addSha256(sha, std::as_bytes(std::span(piece.data(), piece.size())));
  Sha256Digest digest{};
  endSha256(sha, digest);
  return hexOf(digest);
}

// The FIPS 180-2 examples; the digest of pieces is the digest of their bytes together.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(digestOf({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digestOf({"abc"}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digestOf({"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // The same 56 characters cut after 20; the empty piece must change nothing.
  EXPECT_EQ(digestOf({"abcdbcdecdefdefgefgh", "", "fghighijhijkijkljklmklmnlmnomnopnopq"}),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace

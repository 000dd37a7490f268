/*
 * Checks the digest and base64 functions against fixed texts. The digest cases pass through both,
 * since the raw hash is encoded before it is compared, so a mismatch there can come from either
 * one. The base64 cases involve no hashing and tell the two apart.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel::platform {
namespace {

// Copies by iterator range, so zero bytes inside the digest are kept.
std::string digest_text(std::string_view bytes) {
  const sha256_digest d = sha256(bytes);
  return std::string(d.begin(), d.end());
}

// The FIPS 180-4 examples and inputs of lengths on both sides of
// the one- and two-block padding boundaries (55, 56 and 64 bytes).
TEST(Sha256, MatchesKnownDigests) {
  struct {
    std::string input;
    const char* base64_digest;
  } cases[] = {
      {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
      {std::string(55, 'a'), "n0OQ+NMMLdkuyfCVtl4rmumwqSWlJY4kHJ8ekQ9zQxg="},
      {std::string(64, 'a'), "/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs="},
      {std::string(1000, 'a'), "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(base64(digest_text(c.input)), c.base64_digest);
  }
}

TEST(Base64, PadsToWholeQuads) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("foob"), "Zm9vYg==");
  // Bytes above 0x7F must not be sign-extended: the sextets here are 63, 63, 59 and 61.
  EXPECT_EQ(base64("\xff\xfe\xfd"), "//79");
}

}  // namespace
}  // namespace vornel::platform

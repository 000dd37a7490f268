// SHA-256 (FIPS 180-4) of a byte string, and the base64 text of a digest,
// as a Content-Security-Policy hash source wants them.
#ifndef VORNEL_PLATFORM_SHA256_H_
#define VORNEL_PLATFORM_SHA256_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornel::platform {

using sha256_digest = std::array<std::uint8_t, 32>;

sha256_digest sha256(std::string_view bytes);

// Base64 with padding (RFC 4648, section 4).
std::string base64(std::string_view bytes);

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_SHA256_H_

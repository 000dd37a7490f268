// Little-endian field access for IMAIL's and FidoNet's binary records.
#ifndef VORNEL_PLATFORM_CODING_H_
#define VORNEL_PLATFORM_CODING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornel {

constexpr std::uint16_t get_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::uint32_t get_le32(const std::uint8_t* p) {
  return get_le16(p) | std::uint32_t{get_le16(p + 2)} << 16;
}

constexpr std::uint64_t get_le64(const std::uint8_t* p) {
  return get_le32(p) | std::uint64_t{get_le32(p + 4)} << 32;
}

constexpr void put_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void put_le32(std::uint8_t* p, std::uint32_t v) {
  put_le16(p, static_cast<std::uint16_t>(v));
  put_le16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

constexpr void put_le64(std::uint8_t* p, std::uint64_t v) {
  put_le32(p, static_cast<std::uint32_t>(v));
  put_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The text of a fixed-width field: the bytes up to the first NUL, at most
// `max` of them. Never reads beyond p + max.
inline std::string get_fixed_string(const std::uint8_t* p, std::size_t max) {
  std::size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Copies `s` into a field of `width` bytes, cut to `width` and NUL-padded.
inline void put_fixed_string(std::uint8_t* p, std::size_t width,
                             std::string_view s) {
  for (std::size_t i = 0; i < width; ++i)
    p[i] = i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0;
}

}  // namespace vornel

#endif  // VORNEL_PLATFORM_CODING_H_

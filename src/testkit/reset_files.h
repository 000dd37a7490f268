// Area files for the counter reset's tests: records of noise, the same
// records as a reset leaves them, and whole-file reads and writes of bytes.
#ifndef VORNEL_TESTKIT_RESET_FILES_H_
#define VORNEL_TESTKIT_RESET_FILES_H_

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imail/area_record.h"
#include "platform/coding.h"

namespace vornel::testkit {

using bytes = std::vector<std::uint8_t>;

inline constexpr char start_text[] = "\n\rresetting counters in imail.ar... ";
inline constexpr char done_text[] = "\n\rdone!\n";
inline constexpr std::uint32_t clock_seconds =
    0x6553F100;  // 2023-11-14 22:13:20

// A record whose every byte is noise, so that a byte written where it
// should not be shows; every counter byte is non-zero.
inline imail_area noisy_record(std::mt19937& rng) {
  imail_area r;
  for (auto& b : r) b = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 0; i < area_counters_size; ++i)
    r[area_msgs_offset + i] = static_cast<std::uint8_t>(rng() % 255 + 1);
  return r;
}

// The record as a reset must leave it: counters zero, and the
// recorded-since time `since` when given.
inline imail_area reset_record(imail_area r,
                               std::optional<std::uint32_t> since) {
  for (int k = 0; k < 8; ++k) {
    put_le32(r.data() + area_msgs_offset + 4 * k, 0);
    put_le32(r.data() + area_bytes_offset + 4 * k, 0);
  }
  if (since) put_le32(r.data() + area_recorded_since_offset, *since);
  return r;
}

inline void append(bytes& out, const imail_area& r) {
  out.insert(out.end(), r.begin(), r.end());
}

inline void write_bytes(const std::string& path, const bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()),
            static_cast<std::streamsize>(b.size()));
}

inline bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  bytes b(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(b.data()),
          static_cast<std::streamsize>(b.size()));
  return b;
}

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_RESET_FILES_H_

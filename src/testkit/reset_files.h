// Area files for the counter reset's tests: records of noise, the same
// records as a reset leaves them, whole-file reads and writes of bytes,
// and journals put together byte by byte.
#ifndef VORNEL_TESTKIT_RESET_FILES_H_
#define VORNEL_TESTKIT_RESET_FILES_H_

#include <sys/stat.h>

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

// The journal's parts, to be put together as the README gives them.
struct journal_entry {
  std::uint64_t hash;
  bytes old_bytes, new_bytes;
};

struct journal_fields {
  std::string magic = "VNRESET2";
  std::uint32_t record_size = 2228, offset = 317, patch = 64;
  std::uint64_t device = 0, inode = 0, size = 0, first = 0;
  std::vector<journal_entry> entries;
};

inline void put_le(bytes& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// CRC-32 (the one of zlib and PNG), bit by bit.
inline std::uint32_t crc32_of(const bytes& b) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t v : b) {
    crc ^= v;
    for (int k = 0; k < 8; ++k)
      crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

inline std::uint64_t rotl64(std::uint64_t v, int n) {
  return v << n | v >> (64 - n);
}

// The hash of a whole record, word by word as the README gives it.
inline std::uint64_t record_hash_of(const std::uint8_t* r) {
  const std::uint64_t k1 = 0x9E3779B185EBCA87u, k2 = 0xC2B2AE3D27D4EB4Fu;
  std::uint64_t lane[4] = {k1, k2, ~k1, ~k2};
  for (std::size_t w = 0; w < 278; ++w) {
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = word << 8 | r[8 * w + b];
    lane[w % 4] = rotl64(lane[w % 4] + word * k2, 31) * k1;
  }
  std::uint64_t h = rotl64(lane[0], 1) + rotl64(lane[1], 7) +
                    rotl64(lane[2], 12) + rotl64(lane[3], 18);
  const std::uint32_t tail = r[2224] | r[2225] << 8 | r[2226] << 16 |
                             static_cast<std::uint32_t>(r[2227]) << 24;
  h = (h ^ tail) * k1;
  h ^= h >> 29;
  h *= k2;
  return h ^ (h >> 32);
}

inline bytes encode(const journal_fields& j) {
  bytes out(j.magic.begin(), j.magic.end());
  put_le(out, j.record_size, 4);
  put_le(out, j.offset, 4);
  put_le(out, j.patch, 4);
  put_le(out, j.entries.size(), 4);
  put_le(out, j.device, 8);
  put_le(out, j.inode, 8);
  put_le(out, j.size, 8);
  put_le(out, j.first, 8);
  for (const journal_entry& e : j.entries) {
    put_le(out, e.hash, 8);
    out.insert(out.end(), e.old_bytes.begin(), e.old_bytes.end());
    out.insert(out.end(), e.new_bytes.begin(), e.new_bytes.end());
  }
  put_le(out, crc32_of(out), 4);
  return out;
}

// The journal a reset of `original` (the file at `path`) writes before
// the batch of `count` records from record `from`.
inline journal_fields journal_of(const std::string& path, const bytes& original,
                                 std::size_t from, std::size_t count,
                                 std::optional<std::uint32_t> since) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  journal_fields j;
  j.patch = since ? 68 : 64;
  j.device = st.st_dev;
  j.inode = st.st_ino;
  j.size = original.size();
  j.first = from * imail_area_size;
  for (std::size_t i = from; i < from + count; ++i) {
    const std::uint8_t* r = original.data() + i * imail_area_size;
    journal_entry e{record_hash_of(r),
                    bytes(r + area_msgs_offset, r + area_msgs_offset + j.patch),
                    bytes(j.patch, 0)};
    if (since) put_le32(e.new_bytes.data() + 64, *since);
    j.entries.push_back(e);
  }
  return j;
}

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_RESET_FILES_H_

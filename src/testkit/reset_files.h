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
  std::string magic = "VNRESET3";
  std::uint32_t record_size = 2228, offset = 317, patch = 64;
  std::uint64_t device = 0, inode = 0, size = 0, first = 0;
  std::vector<journal_entry> entries;
};

inline void put_le(bytes& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// CRC-32C (Castagnoli, as iSCSI and ext4 compute it), bit by bit.
inline std::uint32_t crc32c_of(const bytes& b) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t v : b) {
    crc ^= v;
    for (int k = 0; k < 8; ++k)
      crc = crc & 1 ? (crc >> 1) ^ 0x82F63B78 : crc >> 1;
  }
  return ~crc;
}

// The hash of a whole record as the README gives it: 140 pairs of 64-bit
// words (the last the record's last 4 bytes and its size), keyed with the
// values of splitmix64 from 0, each pair's 128-bit product folded, summed.
inline std::uint64_t record_hash_of(const std::uint8_t* r) {
  std::uint64_t state = 0;
  auto next_key = [&state] {
    std::uint64_t z = state += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  auto word = [r](std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int b = size - 1; b >= 0; --b) v = v << 8 | r[at + b];
    return v;
  };
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < 140; ++i) {
    const std::uint64_t a =
        (i < 139 ? word(16 * i, 8) : word(2224, 4)) ^ next_key();
    const std::uint64_t b = (i < 139 ? word(16 * i + 8, 8) : 2228) ^ next_key();
    // The 128-bit product a x b from four 32-bit products.
    const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFF, b1 = b >> 32;
    const std::uint64_t low = a0 * b0, mid1 = a1 * b0, mid2 = a0 * b1;
    const std::uint64_t high = a1 * b1;
    const std::uint64_t mid =
        (low >> 32) + (mid1 & 0xFFFFFFFF) + (mid2 & 0xFFFFFFFF);
    const std::uint64_t lo64 = (mid << 32) | (low & 0xFFFFFFFF);
    const std::uint64_t hi64 = high + (mid1 >> 32) + (mid2 >> 32) + (mid >> 32);
    h += lo64 ^ hi64;
  }
  return h;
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
  put_le(out, crc32c_of(out), 4);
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

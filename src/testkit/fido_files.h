// Whole-file reads and writes, a clock that moves while the program
// sleeps, and the expected bytes of stored messages and packets.
#ifndef VORNEL_TESTKIT_FIDO_FILES_H_
#define VORNEL_TESTKIT_FIDO_FILES_H_

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/fido_addr.h"

namespace vornel::testkit {

// A test system whose clock moves only while the program sleeps: 10 ms
// of sleep are one hundredth of a second.
class sleeping_clock_system : public test_system {
 public:
  void sleep_ms(int ms) override {
    slept_ms += ms;
    pending_ms_ += ms;
    for (; pending_ms_ >= 10; pending_ms_ -= 10) {
      if (++clock.hundredths == 100) {
        clock.hundredths = 0;
        ++clock.seconds;
      }
    }
  }

 private:
  int pending_ms_ = 0;
};

// 14 November 2023, 22:13:20 UTC: "14 Nov 23  22:13:20", MSGID serial
// 00a1b675 at hundredth 0 (day 19675 mod 254 = 0x75).
inline constexpr std::time_t nov_14_2023 = 1700000000;
inline constexpr std::uint32_t nov_14_2023_serial = 0x00a1b675;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in `dir`, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Little-endian 16-bit value as two bytes.
inline std::string le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF),
                     static_cast<char>((v >> 8) & 0xFF)};
}

// `s` in a NUL-padded field of `width` bytes.
inline std::string field(const std::string& s, std::size_t width) {
  std::string f = s.substr(0, width);
  f.resize(width, '\0');
  return f;
}

// A report of `lines` lines of 78 characters and CR LF (80 bytes each
// as stored); line n (from 1) begins with its number.
inline std::string numbered_report(int lines) {
  std::string out;
  for (int n = 1; n <= lines; ++n) {
    std::string line = "line " + std::to_string(n) + " ";
    line.resize(78, static_cast<char>('a' + n % 26));
    out += line + "\r\n";
  }
  return out;
}

// The same lines ending in a single CR each, as posted.
inline std::string posted_lines(int first, int last) {
  std::string all = numbered_report(last);
  std::string out;
  for (int n = first; n <= last; ++n)
    out += all.substr(static_cast<std::size_t>(n - 1) * 80, 78) + "\r";
  return out;
}

// Expected bytes of stored messages and packets, built field by field.

struct netmail_fields {
  std::string from = "vornel v.1.70b";
  std::string to = "Sysop";
  std::string subject = "echomail stats";
  std::string date = "14 Nov 23  22:13:20";
  fido_addr dest{2, 246, 1, 0};
  fido_addr orig{2, 246, 100, 0};
  unsigned attribute = 0x0101;
  std::string text;  // everything after the header, before the NUL
};

// A stored message as it must be on disk: the 190-byte header field by
// field, the text and the closing NUL.
inline std::string stored_message(const netmail_fields& m) {
  return field(m.from, 36) + field(m.to, 36) + field(m.subject, 72) +
         field(m.date, 20) + le16(0) + le16(m.dest.node) + le16(m.orig.node) +
         le16(0) + le16(m.orig.net) + le16(m.dest.net) + le16(m.dest.zone) +
         le16(m.orig.zone) + le16(m.dest.point) + le16(m.orig.point) + le16(0) +
         le16(m.attribute) + le16(0) + m.text + std::string(1, '\0');
}

struct packet_fields {
  fido_addr dest{2, 246, 1, 0};
  fido_addr orig{2, 246, 100, 0};
  // The local time of the header: 14 November 2023 22:13:20.
  unsigned year = 2023, month0 = 10, day = 14, hour = 22, minute = 13,
           second = 20;
};

inline std::string packet_header_bytes(const packet_fields& p) {
  return le16(p.orig.node) + le16(p.dest.node) + le16(p.year) + le16(p.month0) +
         le16(p.day) + le16(p.hour) + le16(p.minute) + le16(p.second) +
         le16(0) + le16(2) + le16(p.orig.net) + le16(p.dest.net) + "\xFE\x01" +
         std::string(8, '\0') + le16(0) + le16(0) + le16(0) + le16(0x0100) +
         std::string("\0\x46", 2) + le16(0x0001) + le16(p.orig.zone) +
         le16(p.dest.zone) + le16(p.orig.point) + le16(p.dest.point) +
         std::string(4, '\0');
}

struct echomail_fields {
  fido_addr dest{2, 246, 1, 0};
  fido_addr orig{2, 246, 100, 0};
  std::string date = "14 Nov 23  22:13:20";
  std::string subject = "echomail stats";
  std::string area = "STATS";
  std::uint32_t serial = nov_14_2023_serial;
  std::string body;  // from the continuation line to "continued in"
  std::string origin = "another fine area stat report";
  bool chrs = false;  // the CHRS kludge after the PID line
};

inline std::string packed_message(const echomail_fields& m) {
  char kludges[128];
  snprintf(kludges, sizeof kludges, "AREA:%s\r\x01MSGID: %u:%u/%u.%u %08x\r",
           m.area.c_str(), m.orig.zone, m.orig.net, m.orig.node, m.orig.point,
           m.serial);
  char trailer[160];
  snprintf(trailer, sizeof trailer,
           "--- \r * Origin: %s (%u:%u/%u.%u)\rSEEN-BY: %u/%u\r\x01PATH: "
           "%u/%u\r",
           m.origin.c_str(), m.orig.zone, m.orig.net, m.orig.node, m.orig.point,
           m.orig.net, m.orig.node, m.orig.net, m.orig.node);
  return le16(2) + le16(m.orig.node) + le16(m.dest.node) + le16(m.orig.net) +
         le16(m.dest.net) + le16(0) + le16(0) + field(m.date, 20) +
         std::string("*.*\0vornel v.1.70b\0", 19) + m.subject +
         std::string(1, '\0') + kludges + "\x01PID: vornel v.1.70b\r" +
         (m.chrs ? "\x01"
                   "CHRS: CP437 2\r"
                 : "") +
         m.body + trailer + std::string(1, '\0');
}

inline const std::string end_mark("\0\0", 2);

// The spinner bytes of `ticks` ticks from position 0.
inline std::string spinner_of(int ticks) {
  static const char cycle[] = "|/-\\";
  std::string out;
  for (int i = 0; i < ticks; ++i) out += std::string{cycle[i % 4], '\b'};
  return out;
}

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_FIDO_FILES_H_

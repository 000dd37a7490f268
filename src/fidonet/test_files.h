// Test helpers: a scratch directory and whole-file reads and writes.
#ifndef VORNEL_FIDONET_TEST_FILES_H_
#define VORNEL_FIDONET_TEST_FILES_H_

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/test_system.h"

namespace vornel::testing_files {

// A test system whose clock moves only while the program sleeps: 10 ms
// of sleep are one hundredth of a second.
class sleeping_clock_system : public platform::test_system {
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

class scratch_dir {
 public:
  scratch_dir() {
    char tmpl[] = "/tmp/vornel-fido-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
  }
  ~scratch_dir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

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

}  // namespace vornel::testing_files

#endif  // VORNEL_FIDONET_TEST_FILES_H_

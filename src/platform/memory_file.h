// A file held in memory: the text of a report written to a stream, or of a
// UTF-8 report converted to CP437, read again for posting, and the files of
// tests of code that reads or writes through platform::file. It can be made
// to fail once a number of bytes is written.
#ifndef VORNEL_PLATFORM_MEMORY_FILE_H_
#define VORNEL_PLATFORM_MEMORY_FILE_H_

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/system.h"

namespace vornel::platform {

class memory_file : public file {
 public:
  memory_file() = default;
  explicit memory_file(std::vector<std::uint8_t> bytes)
      : bytes_(std::move(bytes)) {}
  explicit memory_file(std::string_view bytes)
      : bytes_(bytes.begin(), bytes.end()) {}

  std::size_t read(std::span<std::uint8_t> out) override {
    ++reads;
    if (pos_ >= bytes_.size()) return 0;
    std::size_t n = std::min(out.size(), bytes_.size() - pos_);
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool write(std::span<const std::uint8_t> in) override {
    if (error_ != 0) return false;
    if (bytes_written_ + in.size() > fail_after) {
      error_ = fail_errno;
      return false;
    }
    if (pos_ + in.size() > bytes_.size()) bytes_.resize(pos_ + in.size());
    std::copy(in.begin(), in.end(), bytes_.begin() + static_cast<long>(pos_));
    pos_ += in.size();
    bytes_written_ += in.size();
    return true;
  }
  using file::write;
  bool seek(std::uint64_t offset) override {
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }
  std::uint64_t tell() const override { return pos_; }
  std::uint64_t size() override { return bytes_.size(); }
  bool flush(bool) override { return error_ == 0; }
  bool close() override { return error_ == 0; }
  int error() const override { return error_; }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

  // Writes beyond this many bytes fail with fail_errno.
  std::size_t fail_after = std::numeric_limits<std::size_t>::max();
  int fail_errno = ENOSPC;
  int reads = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::size_t bytes_written_ = 0;
  int error_ = 0;
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_MEMORY_FILE_H_

// A file over a POSIX descriptor with one 64 KiB buffer shared by reads and
// writes. Reads and writes happen at the file's own position (pread/pwrite),
// so a write after a read lands exactly at tell(). In append mode every
// write goes to the end of the file. The first failure sticks: later writes
// fail, and flush() and close() return false.
#ifndef VORNEL_PLATFORM_POSIX_FILE_H_
#define VORNEL_PLATFORM_POSIX_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/system.h"

namespace vornel::platform {

class posix_file : public file {
 public:
  static constexpr std::size_t buffer_size = 64 * 1024;

  // Takes ownership of `fd`. `append`: the descriptor has O_APPEND and the
  // position starts at the end.
  posix_file(int fd, bool append);
  posix_file(const posix_file&) = delete;
  posix_file& operator=(const posix_file&) = delete;
  ~posix_file() override;

  std::size_t read(std::span<std::uint8_t> out) override;
  bool write(std::span<const std::uint8_t> bytes) override;
  using file::write;
  bool seek(std::uint64_t offset) override;
  std::uint64_t tell() const override { return pos_; }
  std::uint64_t size() override;
  bool flush(bool durable = false) override;
  bool close() override;
  int error() const override { return error_; }
  bool is_terminal() const override;

  int descriptor() const { return fd_; }
  // The reads and writes made of the descriptor so far.
  std::size_t io_calls() const { return io_calls_; }

 private:
  bool fail(int err);
  bool write_dirty();
  bool write_all(const std::uint8_t* p, std::size_t n, std::uint64_t offset);
  std::uint64_t end_of_file();

  int fd_;
  bool append_;
  int error_ = 0;
  std::uint64_t pos_ = 0;
  // buf_[0, len_) holds the file's bytes from buf_offset_ on, as this file
  // sees them; buf_[dirty_lo_, dirty_hi_) is not yet written out.
  std::vector<std::uint8_t> buf_;
  std::uint64_t buf_offset_ = 0;
  std::size_t len_ = 0;
  std::size_t dirty_lo_ = 0;
  std::size_t dirty_hi_ = 0;
  std::size_t io_calls_ = 0;
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_POSIX_FILE_H_

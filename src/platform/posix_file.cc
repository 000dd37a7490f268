/*
 * One buffer serves as a window on the file: reads fill it, writes lay bytes in it and widen a
 * dirty range, and write_dirty puts that range out before the window moves. pos_ is kept apart
 * from the window, so seek only sets a number and the next read or write decides whether the
 * window still fits. The first error is kept in error_, and write_all refuses to go on after it.
 */
#include "platform/posix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vornel::platform {

posix_file::posix_file(int fd, bool append) : fd_(fd), append_(append) {
  if (append_) {
    pos_ = end_of_file();
    buf_offset_ = pos_;
  }
}

// A failure here reaches nobody, so a caller who must know whether the bytes arrived calls close()
// first.
posix_file::~posix_file() {
  if (fd_ >= 0) close();
}

// Returning false lets callers record an error and leave in one statement.
bool posix_file::fail(int err) {
  if (error_ == 0) error_ = err;
  return false;
}

std::uint64_t posix_file::end_of_file() {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    fail(errno);
    return 0;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t posix_file::read(std::span<std::uint8_t> out) {
  if (fd_ < 0) {
    fail(EBADF);
    return 0;
  }
  std::size_t total = 0;
  while (total < out.size()) {
    // Bytes inside the window are served from memory, unwritten ones included.
    if (pos_ >= buf_offset_ && pos_ < buf_offset_ + len_) {
      auto at = static_cast<std::size_t>(pos_ - buf_offset_);
      std::size_t n = std::min(len_ - at, out.size() - total);
      std::memcpy(out.data() + total, buf_.data() + at, n);
      pos_ += n;
      total += n;
      continue;
    }
    // Unwritten bytes must reach the file before it is read past them.
    if (!write_dirty()) break;
    std::size_t want = out.size() - total;
    // A request of a whole buffer or more is read straight into the caller's memory. A smaller one
    // fills the window, and the next turn of the loop copies from it.
    bool direct = want >= buffer_size;
    if (!direct && buf_.size() != buffer_size) buf_.resize(buffer_size);
    std::uint8_t* into = direct ? out.data() + total : buf_.data();
    std::size_t room = direct ? want : buffer_size;
    ssize_t n;
    do {
      ++io_calls_;
      n = pread(fd_, into, room, static_cast<off_t>(pos_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      fail(errno);
      break;
    }
    // Zero means the end of the file, so a short count comes from either the end or a failure;
    // error() tells them apart.
    if (n == 0) break;
    if (direct) {
      pos_ += static_cast<std::uint64_t>(n);
      total += static_cast<std::size_t>(n);
    } else {
      buf_offset_ = pos_;
      len_ = static_cast<std::size_t>(n);
    }
  }
  return total;
}

bool posix_file::write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  if (fd_ < 0) return fail(EBADF);
  // Appends in a row keep filling the window. An empty window, or a position moved away from its
  // end, starts afresh at the file's present end.
  if (append_ && (len_ == 0 || pos_ != buf_offset_ + len_)) {
    // The bytes land at the end, wherever the position was put.
    if (!write_dirty()) return false;
    pos_ = end_of_file();
    buf_offset_ = pos_;
    len_ = 0;
  }
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    if (n >= buffer_size && dirty_lo_ == dirty_hi_) {
      // A piece of a buffer's size or more, with nothing held back: to the
      // file as it is, and what the buffer held is read afresh.
      bool ok = write_all(p, n, pos_);
      pos_ += n;
      buf_offset_ = pos_;
      len_ = 0;
      return ok;
    }
    // The position may touch the end of the held bytes but not lie past it, as that would leave a
    // gap. With 100 bytes held from offset 0, a write at 100 joins them and one at 101 moves the
    // window.
    if (pos_ >= buf_offset_ && pos_ <= buf_offset_ + len_ &&
        pos_ < buf_offset_ + buffer_size) {
      if (buf_.size() != buffer_size) buf_.resize(buffer_size);
      auto at = static_cast<std::size_t>(pos_ - buf_offset_);
      std::size_t k = std::min(n, buffer_size - at);
      std::memcpy(buf_.data() + at, p, k);
      if (dirty_lo_ == dirty_hi_) {
        dirty_lo_ = at;
        dirty_hi_ = at + k;
      } else {
        // The range grows to cover both writes: 10 to 20 and 50 to 60 become 10 to 60. The bytes
        // between are the file's own, so writing them again changes nothing.
        dirty_lo_ = std::min(dirty_lo_, at);
        dirty_hi_ = std::max(dirty_hi_, at + k);
      }
      len_ = std::max(len_, at + k);
      pos_ += k;
      p += k;
      n -= k;
      continue;
    }
    // The window is full or elsewhere. With 10 dirty bytes at offset 0, a write of 70000 first
    // fills it with 65526, and the other 4474 start a new window at 65536.
    if (!write_dirty()) return false;
    if (n >= buffer_size) {
      bool ok = write_all(p, n, pos_);
      pos_ += n;
      buf_offset_ = pos_;
      len_ = 0;
      return ok;
    }
    buf_offset_ = pos_;
    len_ = 0;
  }
  return true;
}

bool posix_file::write_dirty() {
  if (dirty_lo_ == dirty_hi_) return error_ == 0;
  bool ok = write_all(buf_.data() + dirty_lo_, dirty_hi_ - dirty_lo_,
                      buf_offset_ + dirty_lo_);
  // The range is cleared even after a failure, so those bytes are not tried again.
  dirty_lo_ = dirty_hi_ = 0;
  if (append_ || !ok) {
    // Nothing but the written bytes was held; after a failure the buffer no
    // longer matches the file.
    buf_offset_ += len_;
    len_ = 0;
  }
  return ok;
}

bool posix_file::write_all(const std::uint8_t* p, std::size_t n,
                           std::uint64_t offset) {
  if (error_ != 0) return false;
  while (n > 0) {
    ++io_calls_;
    // With O_APPEND the kernel picks the place, so offset counts only for pwrite.
    ssize_t done = append_ ? ::write(fd_, p, n)
                           : pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // Taken as a full device; otherwise a write that makes no progress would loop forever.
    if (done == 0) return fail(ENOSPC);
    p += done;
    n -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return true;
}

bool posix_file::seek(std::uint64_t offset) {
  if (fd_ < 0) return fail(EBADF);
  pos_ = offset;
  return true;
}

std::uint64_t posix_file::size() {
  if (fd_ < 0) return 0;
  std::uint64_t end = end_of_file();
  // Held bytes may reach past the end on disk: with 100 bytes there and dirty ones up to 150, the
  // size is 150.
  if (dirty_lo_ != dirty_hi_) end = std::max(end, buf_offset_ + dirty_hi_);
  return end;
}

bool posix_file::flush(bool durable) {
  if (fd_ < 0) return fail(EBADF);
  if (!write_dirty()) return false;
  if (durable) {
    int rc;
    do {
      rc = fsync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno);
  }
  return error_ == 0;
}

bool posix_file::is_terminal() const { return fd_ >= 0 && isatty(fd_) == 1; }

bool posix_file::close() {
  if (fd_ < 0) return fail(EBADF);
  // The result can be dropped, since a failure stays in error_ and the descriptor has to be closed
  // either way.
  write_dirty();
  // After EINTR the descriptor is closed all the same on Linux.
  if (::close(fd_) != 0 && errno != EINTR) fail(errno);
  // This marks the file closed: the destructor then leaves it alone, and a second close() fails
  // with EBADF.
  fd_ = -1;
  return error_ == 0;
}

}  // namespace vornel::platform

/*
 * Exercises read_full with an in-memory file that returns short reads and can stop with an error
 * partway. A table of cases checks the count, the bytes, the untouched rest of the buffer and the
 * error left on the file. A separate test counts the calls, to show that a full buffer ends the
 * loop without another read.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vornel::platform {
namespace {

// A file that hands out at most `chunk` bytes a read and then, optionally,
// fails instead of reading to the end.
class trickling_file : public file {
 public:
  trickling_file(std::string bytes, std::size_t chunk, std::size_t fail_at)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}
  std::size_t read(std::span<std::uint8_t> out) override {
    // Calls that return 0 are counted as well.
    ++reads;
    // The smaller limit wins, so std::string::npos as fail_at_ means that no failure occurs.
    const std::size_t end = std::min(bytes_.size(), fail_at_);
    if (pos_ >= end) {
      // The error appears only on a read attempted at the failure point, not on the one that
      // reaches it. At the true end of the bytes error_ stays 0.
      if (end < bytes_.size()) error_ = EIO;
      return 0;
    }
    // pos_ is below end here, so the subtraction cannot wrap. With 8 bytes, chunk 2 and fail_at 5,
    // the reads give 2, 2 and 1 bytes, and the next gives 0 with EIO.
    const std::size_t n = std::min({out.size(), chunk_, end - pos_});
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool write(std::span<const std::uint8_t>) override { return false; }
  bool seek(std::uint64_t) override { return false; }
  std::uint64_t tell() const override { return pos_; }
  std::uint64_t size() override { return bytes_.size(); }
  bool flush(bool) override { return true; }
  bool close() override { return true; }
  int error() const override { return error_; }

  int reads = 0;

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
  int error_ = 0;
};

TEST(ReadFull, ReadsPiecesUntilFullOrTheEnd) {
  struct test_case {
    std::string file;
    std::size_t chunk;
    std::size_t fail_at;
    std::size_t want;  // size of the buffer
    std::string got;
    int error;
  };
  const std::size_t never = std::string::npos;
  const test_case cases[] = {
      {"abcdefgh", 3, never, 8, "abcdefgh", 0},
      {"abcdefgh", 1, never, 5, "abcde", 0},  // stops when full
      {"abc", 2, never, 5, "abc", 0},         // the end comes first
      {"", 4, never, 4, "", 0},
      {"abcdefgh", 8, never, 0, "", 0},
      {"abcdefgh", 2, 5, 8, "abcde", EIO},  // an error ends it too
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.file + "/" + std::to_string(c.chunk) + "/" +
                 std::to_string(c.want));
    trickling_file f(c.file, c.chunk, c.fail_at);
    // No case's text contains 0xEE, so a byte that still has this value past the count was not
    // overwritten.
    std::vector<std::uint8_t> buf(c.want, 0xEE);
    const std::size_t n = read_full(f, buf);
    EXPECT_EQ(n, c.got.size());
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(n)),
              c.got);
    EXPECT_TRUE(std::all_of(buf.begin() + static_cast<long>(n), buf.end(),
                            [](std::uint8_t b) { return b == 0xEE; }))
        << "nothing written past what was read";
    EXPECT_EQ(f.error(), c.error);
  }
}

TEST(ReadFull, AsksNoMoreOnceFull) {
  trickling_file f("abcdefgh", 2, std::string::npos);
  std::array<std::uint8_t, 4> buf{};
  EXPECT_EQ(read_full(f, buf), 4u);
  // Four bytes in pieces of two take two reads; a third would mean read_full asked again with no
  // room left.
  EXPECT_EQ(f.reads, 2);
  EXPECT_EQ(f.tell(), 4u) << "the next read goes on from there";
}

}  // namespace
}  // namespace vornel::platform

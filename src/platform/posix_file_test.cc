/*
 * Checks buffered reads and writes by doing the same work on a file and on a string in memory,
 * then comparing the two. Some tests open files through the fixture's posix_system; those that
 * count system calls build a posix_file straight on a descriptor. Contents are read back from disk
 * after a close() or flush(), because small writes wait in the buffer. The full-disk tests run in
 * a child process under a file size limit and hand their results back as text.
 */
#include "platform/posix_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/format.h"
#include "platform/posix_system.h"
#include "testkit/recording_console.h"
#include "testkit/scratch_dir.h"

namespace vornel::platform {
namespace {

using testkit::recording_console;
using testkit::scratch_dir;

// Does not divide the 64 KiB buffer evenly: 29 records take 64,612 bytes, so the thirtieth
// straddles the first boundary.
constexpr std::size_t record_size = 2228;

// Bytes that differ from position to position, so misplaced bytes show.
std::string pattern(std::size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  // i * 131 alone repeats every 256 bytes; adding i >> 8 raises each following block by one. With
  // seed 0, byte 0 is 0 and byte 256 is 1.
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}

// The span points into the string itself, so the string must outlive it and keep its size while
// the span is in use.
std::span<std::uint8_t> as_span(std::string& s) {
  return {reinterpret_cast<std::uint8_t*>(s.data()), s.size()};
}

class PosixFile : public ::testing::Test {
 protected:
  // A failed open is recorded with its errno text but does not end the test: the ASSERT macros
  // cannot be used in a function that returns a value.
  std::unique_ptr<file> open(const std::string& name, open_mode mode) {
    int err = -1;
    auto f = sys.open(dir.path(name), mode, share::none, &err);
    EXPECT_NE(f, nullptr) << name << ": " << std::strerror(err);
    return f;
  }
  // Reads `n` bytes at the current position.
  static std::string read_n(file& f, std::size_t n) {
    std::string s(n, '\0');
    // Cut to the count that read() delivered, so a result shorter than n means the end of the file
    // or a failed read.
    s.resize(f.read(as_span(s)));
    return s;
  }

  scratch_dir dir;
  posix_system sys{std::make_unique<recording_console>()};
};

TEST_F(PosixFile, WritesAndReadsAcrossBufferBoundaries) {
  // Sizes far below, just under, above and exactly twice the buffer size, 268,855 bytes in total.
  const std::size_t chunks[] = {1, 7, record_size, 65535, 70000, 3, 131072, 9};
  std::string expected;
  {
    auto f = open("big", open_mode::create);
    unsigned seed = 0;
    for (std::size_t n : chunks) {
      // A new seed for each chunk makes swapped or repeated chunks differ from the expected bytes.
      std::string part = pattern(n, ++seed);
      ASSERT_TRUE(f->write(part));
      expected += part;
      EXPECT_EQ(f->tell(), expected.size());
    }
    // Create mode puts the file under its name at close(), so this must come before reading it
    // back.
    ASSERT_TRUE(f->close());
  }
  EXPECT_EQ(dir.read("big"), expected);

  auto f = open("big", open_mode::read);
  EXPECT_EQ(f->size(), expected.size());
  // One round takes 237,771 bytes, less than the file, so the list starts again. With full reads
  // the ninth asks for 65,536 bytes and gets the 28,855 that are left.
  const std::size_t reads[] = {record_size, 1, 65536, 100000, 5, 70001};
  std::string got;
  for (std::size_t i = 0; got.size() < expected.size(); ++i) {
    std::string part = read_n(*f, reads[i % std::size(reads)]);
    // Without this stop, a read that returns nothing would keep the loop running forever.
    ASSERT_FALSE(part.empty());
    got += part;
    EXPECT_EQ(f->tell(), got.size());
  }
  EXPECT_EQ(got, expected);
  // Reading at the end gives nothing but is no error, so close() still succeeds.
  EXPECT_EQ(read_n(*f, 10), "");
  EXPECT_TRUE(f->close());
}

// Record-sized reads and line-sized writes are served from the buffer: the
// system calls do not grow with the number of records or lines.
TEST_F(PosixFile, RecordReadsAndLineWritesAreBuffered) {
  constexpr std::size_t records = 100;
  std::string data = pattern(records * record_size);
  dir.write("records", data);
  {
    // Built directly because the test needs io_calls(); false means that writes do not append.
    posix_file in(::open(dir.path("records").c_str(), O_RDONLY), false);
    std::string got;
    for (std::size_t i = 0; i < records; ++i) got += read_n(in, record_size);
    EXPECT_EQ(got, data);
    // 222,800 bytes through a 64 KiB buffer: four reads and the one at the
    // end of the file.
    EXPECT_LE(in.io_calls(), data.size() / posix_file::buffer_size + 2);
  }
  {
    posix_file out(
        ::open(dir.path("lines").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
        false);
    const std::string line = std::string(76, 'x') + "\r\n";
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(out.write(line));
    // Closed before the count is taken, so that the write of the last, partly filled buffer is
    // included.
    ASSERT_TRUE(out.close());
    // 390,000 / 65,536 gives 5, plus one for the rest: six calls for 5,000 lines.
    EXPECT_LE(out.io_calls(), 5000 * line.size() / posix_file::buffer_size + 1);
    EXPECT_EQ(dir.read("lines").size(), 5000 * line.size());
  }
}

// A piece of a buffer's size or more, with nothing waiting in the buffer,
// is one write of its own; a piece behind buffered bytes follows them; and
// a read after such a write sees the new bytes, not what the buffer held.
TEST_F(PosixFile, LargeWritesGoStraightToTheFile) {
  const std::size_t big = posix_file::buffer_size + 1000;
  const std::string a = pattern(big, 1);
  const std::string b = pattern(100, 2);
  const std::string c = pattern(2 * big, 3);
  {
    posix_file out(
        ::open(dir.path("big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
        false);
    ASSERT_TRUE(out.write(a));
    EXPECT_EQ(out.io_calls(), 1);
    EXPECT_EQ(std::filesystem::file_size(dir.path("big")), a.size());
    ASSERT_TRUE(out.write(b));
    EXPECT_EQ(out.io_calls(), 1) << "a small piece waits in the buffer";
    EXPECT_EQ(std::filesystem::file_size(dir.path("big")), a.size());
    ASSERT_TRUE(out.write(c));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(dir.read("big"), a + b + c);
  }
  {
    posix_file f(::open(dir.path("big").c_str(), O_RDWR), false);
    EXPECT_EQ(read_n(f, 10), a.substr(0, 10));  // the buffer holds a's start
    ASSERT_TRUE(f.seek(0));
    // As long as a, so it replaces exactly those bytes and leaves b and c in place.
    const std::string d = pattern(big, 4);
    ASSERT_TRUE(f.write(d));
    ASSERT_TRUE(f.seek(5));
    EXPECT_EQ(read_n(f, 10), d.substr(5, 10));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(dir.read("big"), d + b + c);
  }
}

TEST_F(PosixFile, UpdateWriteAfterReadLandsAtThePosition) {
  std::string model = pattern(3 * record_size);
  dir.write("imail.ar", model);
  auto f = open("imail.ar", open_mode::update);
  EXPECT_EQ(read_n(*f, record_size), model.substr(0, record_size));
  // A buffered read may take in more than was asked, which leaves the descriptor's own offset
  // further on. The patch must still land at byte 2,228, where the caller stands.
  ASSERT_TRUE(f->write("PATCH"));
  model.replace(record_size, 5, "PATCH");
  EXPECT_EQ(f->tell(), record_size + 5);
  EXPECT_EQ(read_n(*f, 10), model.substr(record_size + 5, 10));
  // Reading the patched bytes back before anything is flushed.
  ASSERT_TRUE(f->seek(record_size - 2));
  // Nine bytes from 2,226: two old ones, the five of the patch and two old ones behind it.
  EXPECT_EQ(read_n(*f, 9), model.substr(record_size - 2, 9));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir.read("imail.ar"), model);
}

TEST_F(PosixFile, RecordRewriteLoop) {
  // Read a record, go back to its start, write it changed, go on.
  const std::size_t records = 100;  // more than one buffer
  // The 17 extra bytes are less than a record, so the file ends in a short piece that the loop
  // must leave alone.
  std::string model = pattern(records * record_size + 17);
  dir.write("imail.ar", model);
  auto f = open("imail.ar", open_mode::update);
  for (std::size_t r = 0; r < records; ++r) {
    std::uint64_t at = f->tell();
    ASSERT_EQ(at, r * record_size);
    std::string rec = read_n(*f, record_size);
    ASSERT_EQ(rec, model.substr(at, record_size));
    // The length is given because a C string would end at its first zero byte.
    rec.replace(100, 4, "\0\0\0\0", 4);
    rec[record_size - 1] = 'Z';
    // The read moved the position to the next record; without going back, the changed record would
    // overwrite that one.
    ASSERT_TRUE(f->seek(at));
    ASSERT_TRUE(f->write(rec));
    model.replace(at, record_size, rec);
  }
  EXPECT_EQ(read_n(*f, 100), model.substr(records * record_size));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir.read("imail.ar"), model);
}

TEST_F(PosixFile, MixedOperationsMatchAModel) {
  std::string model = pattern(150000);
  dir.write("data", model);
  auto f = open("data", open_mode::update);
  std::uint64_t pos = 0;
  // A fixed start value gives the same sequence in each run, so the operation number in a
  // failure's trace is enough to find it again.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t limit) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped.
    return (state >> 8) % limit;
  };
  for (int op = 0; op < 3000; ++op) {
    SCOPED_TRACE(op);
    switch (next(4)) {
      case 0:
        // Reaches up to 99 bytes past the end, to cover empty reads and writes that leave a gap.
        pos = next(static_cast<std::uint32_t>(model.size() + 100));
        ASSERT_TRUE(f->seek(pos));
        break;
      case 1: {
        // About one in three may be larger than the buffer; the others stay below 3,000 bytes.
        std::size_t n = next(3) == 0 ? next(90000) : next(3000);
        std::string got = read_n(*f, n);
        // substr() throws when the start lies past the end, so that case is handled apart.
        std::string want =
            pos < model.size() ? model.substr(pos, n) : std::string();
        ASSERT_EQ(got, want);
        pos += got.size();
        break;
      }
      case 2: {
        std::size_t n = next(3) == 0 ? next(90000) : next(3000);
        std::string bytes = pattern(n, static_cast<unsigned>(op));
        ASSERT_TRUE(f->write(bytes));
        // The gap left by a write past the end reads as zeros. With 150,000 bytes and a write at
        // 150,040, the model first gains 40 zeros.
        if (pos > model.size()) model.resize(pos, '\0');
        if (pos + n > model.size()) model.resize(pos + n);
        model.replace(pos, n, bytes);
        pos += n;
        break;
      }
      case 3:
        // size() must count bytes that are written but still in the buffer.
        ASSERT_EQ(f->size(), model.size());
        break;
    }
    ASSERT_EQ(f->tell(), pos);
  }
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir.read("data"), model);
}

TEST_F(PosixFile, AppendWritesAtTheEnd) {
  dir.write("areastat.lst", "abc");
  auto f = open("areastat.lst", open_mode::append);
  EXPECT_EQ(f->tell(), 3u);
  ASSERT_TRUE(f->write("de"));
  // The seek succeeds, but in append mode the next write goes to the end all the same.
  ASSERT_TRUE(f->seek(0));
  ASSERT_TRUE(f->write("f"));
  EXPECT_EQ(f->tell(), 6u);
  EXPECT_EQ(f->size(), 6u);
  ASSERT_TRUE(f->close());
  EXPECT_EQ(dir.read("areastat.lst"), "abcdef");
}

TEST_F(PosixFile, FlushHandsBytesToTheSystem) {
  // create_new writes to the named file itself, so flushed bytes can be seen there before close().
  auto f = open("out", open_mode::create_new);
  ASSERT_TRUE(f->write("one"));
  EXPECT_EQ(f->size(), 3u);
  ASSERT_TRUE(f->flush());
  EXPECT_EQ(dir.read("out"), "one");
  ASSERT_TRUE(f->write("two"));
  ASSERT_TRUE(f->flush(true));
  EXPECT_EQ(dir.read("out"), "onetwo");
  EXPECT_TRUE(f->close());
  EXPECT_FALSE(f->close()) << "a second close is a failure";
}

TEST_F(PosixFile, ReadingAWriteOnlyFileFails) {
  auto f = open("out", open_mode::create_new);
  ASSERT_TRUE(f->write("x"));
  EXPECT_EQ(read_n(*f, 4), "");
  EXPECT_EQ(f->error(), EBADF);
  // The failed read is remembered, and close() reports it although nothing else went wrong.
  EXPECT_FALSE(f->close());
}

// Runs `body` in a child whose files may not grow beyond `limit` bytes,
// with SIGXFSZ ignored so that writes fail with EFBIG instead.
std::string with_file_size_limit(rlim_t limit,
                                 const std::function<std::string()>& body) {
  // A child is used because the limit and the ignored signal hold for a whole process and would
  // reach the other tests.
  return output_of_child([&] {
    // By default SIGXFSZ ends the process, and there would be no error code to look at.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{};
    // Fetches the hard limit, which is passed back unchanged; left at zero it would be below the
    // new soft limit and setrlimit() would refuse the pair.
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("no limit");
    return body();
  });
}

TEST_F(PosixFile, FullDiskMakesCloseFail) {
  std::string path = dir.path("full");
  std::string result = with_file_size_limit(4096, [&] {
    posix_system child_sys{std::make_unique<recording_console>()};
    int err = 0;
    // With create_new the partial file stays under its name, so the test can look at what was
    // kept.
    auto f = child_sys.open(path, open_mode::create_new, share::none, &err);
    if (!f) return std::string("open failed");
    bool all = true;
    // write() stands before && so that it runs on each round, even after an earlier one has
    // failed.
    for (int i = 0; i < 100; ++i) all = f->write(std::string(100, 'x')) && all;
    bool closed = f->close();
    return string_format("writes=%d close=%d error=%d", all, closed,
                         f->error());
  });
  EXPECT_EQ(result, string_format("writes=1 close=0 error=%d", EFBIG))
      << "the 10000 bytes stay in the buffer until close";
  EXPECT_EQ(dir.read("full"), std::string(4096, 'x'))
      << "a short write keeps what did fit";
}

TEST_F(PosixFile, FullDiskFailureSticks) {
  std::string path = dir.path("full");
  std::string result = with_file_size_limit(4096, [&] {
    posix_system child_sys{std::make_unique<recording_console>()};
    int err = 0;
    auto f = child_sys.open(path, open_mode::create, share::none, &err);
    if (!f) return std::string("open failed");
    // Larger than the buffer, so it goes to the system at once and fails here, not at close().
    bool big = f->write(std::string(2 * posix_file::buffer_size, 'y'));
    int first = f->error();
    // One byte would fit in the buffer, yet it is refused because the earlier error is kept.
    bool small = f->write("z");
    bool flushed = f->flush();
    bool closed = f->close();
    return string_format("big=%d first=%d small=%d flush=%d close=%d error=%d",
                         big, first, small, flushed, closed, f->error());
  });
  EXPECT_EQ(result,
            string_format("big=0 first=%d small=0 flush=0 close=0 error=%d",
                          EFBIG, EFBIG));
}

}  // namespace
}  // namespace vornel::platform

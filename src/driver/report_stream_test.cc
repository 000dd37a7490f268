/*
 * Checks what terminal_text_file sends to its target for each console charset and for CRs at
 * awkward places. Each case feeds its writes to a terminal_text_file that owns a kept_file, then
 * compares the bytes that arrived with the expected text.
 */
#include "driver/report_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/memory_file.h"

namespace vornel {
namespace {

// A file that keeps what reaches it and whether it was closed.
class kept_file : public platform::memory_file {
 public:
  // The flag belongs to the test, as the file itself is handed over to the object under test.
  explicit kept_file(bool& closed) : closed_(closed) {}
  bool close() override {
    closed_ = true;
    return platform::memory_file::close();
  }

 private:
  bool& closed_;
};

TEST(TerminalTextFile, ShowsCp437TextInTheTerminalsCharset) {
  using platform::console_charset;
  struct test_case {
    const char* name;
    console_charset charset;
    std::vector<std::string> writes;
    std::string shown;
  };
  const test_case cases[] = {
      {"line characters in UTF-8, CR LF as LF",
       console_charset::utf8,
       {"\xC4\xC4 Area\r\n", "m\x84rz\r\n"},
       "\xE2\x94\x80\xE2\x94\x80 Area\nm\xC3\xA4rz\n"},
      {"ASCII look-alikes",
       console_charset::ascii,
       {"\xC4\xC4 Area\r\n", "m\x84rz\r\n"},
       "-- Area\nmarz\n"},
      {"a CP437 terminal gets the bytes",
       console_charset::cp437,
       {"\xC4 Area\r\n"},
       "\xC4 Area\n"},
      {"a CR LF split over two writes",
       console_charset::utf8,
       {"one\r", "\ntwo\r", "", "\n"},
       "one\ntwo\n"},
      {"a lone CR stays",
       console_charset::ascii,
       {"a\rb\r", "c\r"},
       "a\rb\rc\r"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    auto target = std::make_unique<kept_file>(closed);
    // Taken before the move: ownership passes to `f` but the object stays in place, so the
    // reference holds as long as `f` lives.
    kept_file& seen = *target;
    terminal_text_file f(std::move(target), c.charset);
    std::uint64_t bytes = 0;
    for (const std::string& w : c.writes) {
      EXPECT_TRUE(f.write(w));
      bytes += w.size();
    }
    // The split case takes in 4 + 5 + 0 + 1 = 10 bytes, though only 8 are shown.
    EXPECT_EQ(f.tell(), bytes);
    EXPECT_TRUE(f.is_terminal());
    // Must come before the comparison: in the lone CR case the last "\r" is sent only by close().
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(closed);
    const std::vector<std::uint8_t>& got = seen.bytes();
    EXPECT_EQ(std::string(got.begin(), got.end()), c.shown);
  }
}

}  // namespace
}  // namespace vornel

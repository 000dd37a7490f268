/*
 * Checks the bytes that text_writer leaves in an in-memory file for its line ends and charsets,
 * then large output and failed writes. Most tests write inside an inner block, so the destructor
 * has flushed the buffer before the file's text is compared. The last test calls append_crlf
 * directly, without a writer.
 */
#include "platform/text_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_file.h"

namespace vornel::platform {
namespace {

TEST(TextWriter, LineFeedsBecomeCrLf) {
  memory_file f;
  {
    text_writer w(f);
    // A CR already before the LF is kept and the LF still gains its own, so "two\r\n" comes out as
    // "two\r\r\n".
    w.put("one\ntwo\r\n");
    w.print("%s=%03d\n", "n", 7);
    w.put("\n\ntail");
    EXPECT_TRUE(w.flush());
  }
  EXPECT_EQ(f.text(), "one\r\ntwo\r\r\nn=007\r\n\r\n\r\ntail");
}

TEST(TextWriter, LfModeKeepsTheTextAsItIs) {
  memory_file f;
  {
    text_writer w(f, line_ends::lf);
    w.put("one\ntwo\r\n");
    w.print("%s=%03d\n", "n", 7);
    EXPECT_TRUE(w.flush());
  }
  EXPECT_EQ(f.text(), "one\ntwo\r\nn=007\n");
}

TEST(TextWriter, Utf8ModesConvertTheCp437Text) {
  struct test_case {
    line_ends ends;
    std::string written;
  };
  const test_case cases[] = {
      {line_ends::lf, "\xE2\x94\x80\xE2\x94\x80 K\xC3\xA4se\n7 \xE2\x94\x82\n"},
      {line_ends::crlf,
       "\xE2\x94\x80\xE2\x94\x80 K\xC3\xA4se\r\n7 \xE2\x94\x82\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    memory_file f;
    {
      text_writer w(f, c.ends, text_charset::utf8);
      // In CP437 C4 is a box line, three bytes in UTF-8, and 84 is a-umlaut, two bytes.
      w.put("\xC4\xC4 K\x84se\n");
      w.print("%d %s\n", 7, "\xB3");
      EXPECT_TRUE(w.flush());
    }
    EXPECT_EQ(f.text(), c.written);
  }
}

TEST(TextWriter, LongPrintIsWhole) {
  memory_file f;
  std::string line(3000, 'L');
  {
    text_writer w(f);
    w.print("%s\n", line.c_str());
  }  // flushed at destruction
  EXPECT_EQ(f.text(), line + "\r\n");
}

TEST(TextWriter, LargeOutputReachesTheFileInOrder) {
  memory_file f;
  std::string expected;
  {
    text_writer w(f);
    for (int i = 0; i < 20000; ++i) {
      w.print("%05d\n", i);
      // Pads to five digits: 7 gives "100007", and dropping the first digit leaves "00007".
      expected += std::to_string(100000 + i).substr(1) + "\r\n";
    }
    EXPECT_TRUE(w.flush());
  }
  EXPECT_EQ(f.text(), expected);
}

TEST(TextWriter, LfModeLargePiecesKeepTheirPlace) {
  memory_file f;
  const std::string big(100 * 1024, 'x');
  {
    text_writer w(f, line_ends::lf);
    w.put(big);  // nothing buffered: straight to the file
    w.put("a\n");
    w.put(big);  // behind the buffered "a"
    w.put("b");
  }
  EXPECT_EQ(f.text(), big + "a\n" + big + "b");

  memory_file failing;
  failing.fail_after = 10;
  text_writer w(failing, line_ends::lf);
  // put() returns nothing, so its failed write shows only in flush().
  w.put(big);
  EXPECT_FALSE(w.flush());
}

TEST(TextWriter, FailedWriteMakesFlushFalse) {
  memory_file f;
  // Exactly the first line's length, so the first flush passes and the next byte fails.
  f.fail_after = 5;
  text_writer w(f);
  w.put("abc\n");  // five bytes once CR is added
  EXPECT_TRUE(w.flush());
  w.put("d");
  EXPECT_FALSE(w.flush());
  w.put("e");
  EXPECT_FALSE(w.flush()) << "a failure sticks";
  EXPECT_EQ(f.text(), "abc\r\n");
  EXPECT_EQ(f.error(), ENOSPC);
}

TEST(TextWriter, AppendCrlf) {
  auto appended = [](std::string_view text) {
    // The ">" shows that append_crlf keeps what the string already holds.
    std::string out = ">";
    append_crlf(out, text);
    return out;
  };
  EXPECT_EQ(appended("a\nb\n\n"), ">a\r\nb\r\n\r\n");
  EXPECT_EQ(appended(""), ">");
  EXPECT_EQ(appended("\r"), ">\r");
}

}  // namespace
}  // namespace vornel::platform

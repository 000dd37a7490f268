#include "fidonet/report_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_file.h"
#include "testkit/fido_files.h"
#include "testkit/recording_console.h"

namespace vornel {
namespace {

using testkit::recording_console;

using testkit::numbered_report;

struct chunk_seen {
  std::string text;
  report_parts::result result;
  std::uint64_t position;
  std::uint16_t part;  // after the chunk
};

std::vector<chunk_seen> all_chunks(const std::string& report,
                                   std::uint16_t split_kb,
                                   std::size_t chunk_length) {
  platform::memory_file f(report);
  testkit::recording_console con;
  progress prog(con);
  report_parts parts(f, split_kb, chunk_length, prog, 30);
  std::vector<chunk_seen> seen;
  std::string chunk;
  for (;;) {
    report_parts::result r = parts.next(chunk);
    if (r == report_parts::result::end) {
      EXPECT_EQ(chunk, "");
      break;
    }
    seen.push_back({chunk, r, parts.position(), parts.part()});
  }
  return seen;
}

std::vector<std::string> texts(const std::vector<chunk_seen>& seen) {
  std::vector<std::string> out;
  for (const auto& c : seen) out.push_back(c.text);
  return out;
}

TEST(ReportParts, LineEndsBecomeOneCarriageReturn) {
  // CR LF and a lone LF end lines; a lone CR is text and stays.
  auto seen = all_chunks("one\r\ntwo\nthree\rfour\r\n\r\nlast", 16, 148);
  EXPECT_EQ(texts(seen), (std::vector<std::string>{
                             "one\r", "two\r", "three\rfour\r", "\r", "last"}));
  // Positions count the bytes as stored: CR LF is two.
  std::vector<std::uint64_t> positions;
  for (const auto& c : seen) positions.push_back(c.position);
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{5, 9, 21, 23, 27}));
}

TEST(ReportParts, LongLinesGoOnInFurtherChunks) {
  struct test_case {
    std::size_t chunk_length;
    std::size_t line_length;
    std::vector<std::size_t> chunk_sizes;  // with the CR
  };
  const test_case cases[] = {
      {148, 147, {148}},     // the line end is the 148th character
      {148, 148, {148, 1}},  // the line end alone in a chunk
      {148, 300, {148, 148, 5}}, {98, 97, {98}},
      {98, 98, {98, 1}},         {98, 200, {98, 98, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chunk_length) + "/" +
                 std::to_string(c.line_length));
    std::string line(c.line_length, 'x');
    auto seen = all_chunks(line + "\r\nnext\r\n", 16, c.chunk_length);
    ASSERT_EQ(seen.size(), c.chunk_sizes.size() + 1);
    std::string joined;
    for (std::size_t i = 0; i < c.chunk_sizes.size(); ++i) {
      EXPECT_EQ(seen[i].text.size(), c.chunk_sizes[i]) << i;
      joined += seen[i].text;
    }
    EXPECT_EQ(joined, line + "\r");
    EXPECT_EQ(seen.back().text, "next\r");
  }
}

TEST(ReportParts, PartEndsAfterTheChunkBeyondTheLimit) {
  // 80-byte lines, parts of 1 KB: 13 x 80 = 1040 is the first position
  // beyond 1024, 26 x 80 = 2080 the first beyond 2048.
  auto seen = all_chunks(numbered_report(30), 1, 148);
  ASSERT_EQ(seen.size(), 30u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    bool breaks = i == 12 || i == 25;
    EXPECT_EQ(seen[i].result, breaks ? report_parts::result::part_break
                                     : report_parts::result::chunk);
    EXPECT_EQ(seen[i].part, i < 12 ? 1 : i < 25 ? 2 : 3);
  }
}

TEST(ReportParts, PositionEqualToTheLimitDoesNotEndThePart) {
  // 64-byte lines (62 characters and CR LF), parts of 1 KB: line 16 ends
  // at exactly 1024, which is not beyond the limit; line 17 ends at 1088.
  std::string report;
  for (int n = 0; n < 20; ++n) report += std::string(62, 'a') + "\r\n";
  auto seen = all_chunks(report, 1, 148);
  ASSERT_EQ(seen.size(), 20u);
  EXPECT_EQ(seen[15].position, 1024u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].result, i == 16 ? report_parts::result::part_break
                                      : report_parts::result::chunk);
  }
}

TEST(ReportParts, LastLineCrossingTheLimitMakesNoFurtherPart) {
  // 26 lines: the last one ends at 2080, beyond the second limit, but the
  // report is used up.
  auto seen = all_chunks(numbered_report(26), 1, 148);
  ASSERT_EQ(seen.size(), 26u);
  EXPECT_EQ(seen[12].result, report_parts::result::part_break);
  EXPECT_EQ(seen[25].result, report_parts::result::chunk);
  EXPECT_EQ(seen[25].part, 2);
}

TEST(ReportParts, SplitZeroMakesEveryChunkAPart) {
  auto seen = all_chunks("a\r\nb\r\nc\r\n", 0, 148);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].result, report_parts::result::part_break);
  EXPECT_EQ(seen[1].result, report_parts::result::part_break);
  EXPECT_EQ(seen[2].result, report_parts::result::chunk);
  EXPECT_EQ(seen[2].part, 3);
}

TEST(ReportParts, EmptyReportHasNoChunk) {
  EXPECT_TRUE(all_chunks("", 16, 148).empty());
}

TEST(ReportParts, ReadsFromTheStartWhateverThePosition) {
  platform::memory_file f(std::string_view("a\r\nb\r\n"));
  std::uint8_t skip[4];
  f.read(skip);  // left positioned after "a\r\nb"
  testkit::recording_console con;
  progress prog(con);
  report_parts parts(f, 16, 148, prog, 30);
  std::string chunk;
  parts.next(chunk);
  EXPECT_EQ(chunk, "a\r");
}

TEST(ReportParts, EveryChunkStepsTheSharedCounter) {
  struct test_case {
    std::uint16_t interval;
    std::uint16_t start;  // counter before the posting
    int ticks;
  };
  // 100 chunks (one line each) and the ticks at multiples of the interval.
  const test_case cases[] = {
      {30, 0, 3},      // 30, 60, 90
      {40, 0, 2},      // 40, 80
      {30, 25, 4},     // 30, 60, 90, 120
      {40, 65500, 3},  // 65520, 0 (wrapped), 40 ... up to 64
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.interval) + " from " +
                 std::to_string(c.start));
    platform::memory_file f(numbered_report(100));
    testkit::recording_console con;
    progress prog(con);
    for (int i = 0; i < c.start; ++i) prog.step(65535);  // no tick below
    int before = con.spinner_calls;
    report_parts parts(f, 16, 148, prog, c.interval);
    std::string chunk;
    while (parts.next(chunk) != report_parts::result::end) {
    }
    EXPECT_EQ(con.spinner_calls - before, c.ticks);
    EXPECT_EQ(prog.count(), static_cast<std::uint16_t>(c.start + 100));
  }
}

}  // namespace
}  // namespace vornel

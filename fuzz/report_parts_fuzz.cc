// The report splitting of the message writers on arbitrary report bytes.
// Input: two bytes of part size in KB (little-endian; the high byte is
// kept small so that parts happen), one byte choosing the chunk length
// (the netmail's, the echomail's, or 1 to 200), then the report file.
// Checks: the chunks put together are the report with every CR LF and
// every lone LF turned into one CR; no chunk is empty or longer than the
// chunk length; a part ends exactly when the position has passed the part
// limit and text is left, so no part is ever empty; one progress step per
// chunk; the whole file is consumed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fidonet/report_parts.h"
#include "fuzz/settings_check.h"
#include "platform/memory_file.h"
#include "testkit/recording_console.h"
#include "vocab/progress.h"

using namespace vornel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3) return 0;
  const std::uint16_t split_kb =
      static_cast<std::uint16_t>(data[0] | (data[1] & 0x03) << 8);
  std::size_t chunk_length;
  switch (data[2] % 4) {
    case 0:
      chunk_length = netmail_chunk_length;
      break;
    case 1:
      chunk_length = echomail_chunk_length;
      break;
    default:
      chunk_length = 1 + data[2] % 200;
  }
  std::string_view report(reinterpret_cast<const char*>(data + 3), size - 3);

  std::string want;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i] == '\r' && i + 1 < report.size() && report[i + 1] == '\n') {
      want.push_back('\r');
      ++i;
    } else if (report[i] == '\n') {
      want.push_back('\r');
    } else {
      want.push_back(report[i]);
    }
  }

  platform::memory_file f(report);
  testkit::recording_console con(false);
  progress prog(con);
  report_parts parts(f, split_kb, chunk_length, prog, netmail_spinner_interval);
  std::string got, chunk;
  std::uint64_t chunks = 0, last_position = 0;
  std::uint16_t part = 1;
  for (;;) {
    report_parts::result r = parts.next(chunk);
    if (r == report_parts::result::end) {
      if (!chunk.empty()) fuzzing::fail("chunk given with the end");
      break;
    }
    ++chunks;
    if (chunk.empty()) fuzzing::fail("empty chunk");
    if (chunk.size() > chunk_length) fuzzing::fail("chunk too long");
    if (parts.position() <= last_position)
      fuzzing::fail("position did not move");
    last_position = parts.position();
    const std::uint32_t limit = static_cast<std::uint32_t>(part) *
                                static_cast<std::uint32_t>(split_kb) * 1024u;
    const bool should_break =
        parts.position() > limit && parts.position() < report.size();
    if ((r == report_parts::result::part_break) != should_break)
      fuzzing::fail("part break at the wrong chunk");
    if (should_break) ++part;
    if (parts.part() != part) fuzzing::fail("part counter");
    got += chunk;
  }
  if (got != want) fuzzing::fail("chunks are not the report's text");
  if (parts.position() != report.size()) fuzzing::fail("file not consumed");
  if (prog.count() != static_cast<std::uint16_t>(chunks))
    fuzzing::fail("one progress step per chunk");
  // Once ended, it stays ended.
  if (parts.next(chunk) != report_parts::result::end)
    fuzzing::fail("chunk after the end");
  return 0;
}

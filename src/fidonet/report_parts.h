// Splitting a report file into message parts, shared by the netmail and
// the echomail writer.
//
// The report is read as text (CR LF becomes LF, a lone LF stays) in chunks:
// the rest of the current line with its end, at most `chunk_length`
// characters; a longer line goes on in the next chunks. A chunk is handed
// out with its line end turned into a single CR. After each chunk the
// position (bytes of the file as stored) is compared with the part limit,
// part number x part size x 1024 computed in 32 bits: beyond it, and still
// short of the file's size, the part ends after this chunk.
#ifndef VORNEL_FIDONET_REPORT_PARTS_H_
#define VORNEL_FIDONET_REPORT_PARTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system.h"
#include "vocab/progress.h"

namespace vornel {

inline constexpr std::size_t netmail_chunk_length = 148;
inline constexpr std::uint16_t netmail_spinner_interval = 30;
inline constexpr std::size_t echomail_chunk_length = 98;
inline constexpr std::uint16_t echomail_spinner_interval = 40;

// The lines that join the parts of a posting.
inline constexpr char continued_from_text[] =
    "\r ...continued from previous msg\r\r";
inline constexpr char continued_in_text[] = "\rcontinued in next msg...\r";

class report_parts {
 public:
  enum class result {
    chunk,       // a chunk; the part goes on
    part_break,  // a chunk that ends the part; a further part follows
    end,         // no chunk: the report is used up or cannot be read
  };

  // Measures `report` and reads it from its start. Each chunk is one step
  // of `prog` with `spinner_interval`.
  report_parts(platform::file& report, std::uint16_t split_kb,
               std::size_t chunk_length, progress& prog,
               std::uint16_t spinner_interval);

  // The next chunk into `chunk` (replaced; empty with result::end).
  result next(std::string& chunk);

  // Writes the chunks of the current part to `out`, then
  // continued_in_text when a further part follows. Returns true when the
  // report is used up.
  bool copy_part(platform::file& out);

  // 1 for the first part, one more after every part break (16 bits).
  std::uint16_t part() const { return part_; }
  // Bytes of the report file consumed so far.
  std::uint64_t position() const { return position_; }

 private:
  // The next stored byte, or -1 at the end or on a read failure.
  int peek();
  void take() {
    ++pos_in_buffer_;
    ++position_;
  }

  platform::file& report_;
  std::uint16_t split_kb_;
  std::size_t chunk_length_;
  progress& progress_;
  std::uint16_t spinner_interval_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::uint16_t part_ = 1;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t pos_in_buffer_ = 0;
  std::size_t buffer_fill_ = 0;
  bool ended_ = false;
};

}  // namespace vornel

#endif  // VORNEL_FIDONET_REPORT_PARTS_H_

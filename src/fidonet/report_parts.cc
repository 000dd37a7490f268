/*
 * Feeds a report out piecewise through one buffer: peek() refills it once used up, and take()
 * moves the buffer index and position_ together, so bytes read ahead are not counted. next()
 * builds chunks on this pair, and copy_part() loops over next(). Both go on where the last call
 * stopped, so one object has to serve the parts in order.
 */
#include "fidonet/report_parts.h"

namespace vornel {

report_parts::report_parts(platform::file& report, std::uint16_t split_kb,
                           std::size_t chunk_length, progress& prog,
                           std::uint16_t spinner_interval)
    : report_(report),
      split_kb_(split_kb),
      chunk_length_(chunk_length),
      progress_(prog),
      spinner_interval_(spinner_interval) {
  size_ = report_.size();
  if (!report_.seek(0)) ended_ = true;
}

int report_parts::peek() {
  if (pos_in_buffer_ == buffer_fill_) {
    if (ended_) return -1;
    buffer_fill_ = report_.read(buffer_);
    pos_in_buffer_ = 0;
    if (buffer_fill_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  return buffer_[pos_in_buffer_];
}

report_parts::result report_parts::next(std::string& chunk) {
  chunk.clear();
  while (chunk.size() < chunk_length_) {
    int c = peek();
    if (c < 0) break;
    take();
    if (c == '\r' && peek() == '\n') {
      take();
      c = '\n';
    }
    if (c == '\n') {
      chunk.push_back('\r');
      break;
    }
    chunk.push_back(static_cast<char>(c));
  }
  if (chunk.empty()) return result::end;
  progress_.step(spinner_interval_);
  // Limits count from the start of the file, so what part 1 runs over comes off part 2: with split
  // 16 they are 16384 and 32768.
  std::uint32_t limit = static_cast<std::uint32_t>(part_) *
                        static_cast<std::uint32_t>(split_kb_) * 1024u;
  if (position_ > limit && position_ < size_) {
    ++part_;
    return result::part_break;
  }
  return result::chunk;
}

bool report_parts::copy_part(platform::file& out) {
  std::string chunk;
  for (;;) {
    result r = next(chunk);
    out.write(chunk);
    if (r == result::part_break) {
      out.write(continued_in_text);
      return false;
    }
    if (r == result::end) return true;
  }
}

}  // namespace vornel

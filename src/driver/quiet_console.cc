/*
 * Filters console writes by their whole text and keeps track of whether a passed line is still
 * open. `write` drops progress and leading line ends; `flush`, `end_line` and the destructor close
 * an open line on the inner console, which must therefore outlive this object.
 */
#include "driver/quiet_console.h"

#include <array>

namespace vornel {
namespace {

constexpr std::array<std::string_view, 11> progress_prefixes = {
    "\n\rreading ",
    "\n\rrecording history in ",
    "\n\rsorting areas ",
    "\n\rcreating ",
    "\n\rappending ",
    "\n\rwriting ",
    "\n\rresetting counters ",
    "\n\rchecking counters ",
    "\n\rdone!",
    "\n\rAreaFix request for ",
    "\n\rno AreaFix request for ",
};

}  // namespace

quiet_console::~quiet_console() {
  if (line_open_) inner_.write("\n");
}

bool quiet_console::is_progress(std::string_view bytes) {
  if (bytes == " ") return true;
  for (std::string_view prefix : progress_prefixes)
    if (bytes.substr(0, prefix.size()) == prefix) return true;
  return false;
}

void quiet_console::write(std::string_view bytes) {
  if (is_progress(bytes)) return;
  if (line_start_) {
    while (!bytes.empty() && (bytes.front() == '\n' || bytes.front() == '\r'))
      bytes.remove_prefix(1);
    // Nothing but line ends was written: the next text still begins the line.
    if (bytes.empty()) return;
  }
  line_start_ = false;
  inner_.write(bytes);
  // A line is open when text follows its last line end; a carriage
  // return after the line end ("\n\r") leaves nothing on the line.
  for (char c : bytes)
    if (c == '\n')
      line_open_ = false;
    else if (c != '\r')
      line_open_ = true;
}

void quiet_console::end_line() {
  if (line_open_) {
    inner_.write("\n");
    line_open_ = false;
    line_start_ = true;
  }
  inner_.end_line();
}

void quiet_console::flush() {
  if (line_open_) {
    inner_.write("\n");
    line_open_ = false;
    // The next text then loses its leading "\n\r", which would leave an empty line after the one
    // just ended.
    line_start_ = true;
  }
  inner_.flush();
}

}  // namespace vornel

#include "driver/line_console.h"

namespace vornel {

void line_console::write(std::string_view bytes) {
  inner_.write(bytes);
  for (char c : bytes) {
    // "\n" ends a line; "\r" right after it leaves the cursor at the
    // start of the new one.
    open_ = !(c == '\n' || (c == '\r' && last_ == '\n' && !open_));
    last_ = c;
  }
}

void line_console::end_line() {
  if (!open_) return;
  inner_.write("\r\n");
  open_ = false;
  last_ = '\n';
}

}  // namespace vornel

/*
 * Text is formatted into a small stack buffer first; only a result of 256 bytes or more is
 * formatted again, straight into the string.
 */
#include "platform/format.h"

#include <cstdarg>
#include <cstdio>

namespace vornel {

void append_vformat(std::string& out, const char* fmt, va_list args) {
  char small[256];
  va_list copy;
  // vsnprintf uses up the list it is given, so the first try takes a copy and args stays fresh for
  // the second.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::size_t old = out.size();
  // The extra byte is for the closing NUL, cut off again below.
  out.resize(old + static_cast<std::size_t>(n) + 1);
  std::vsnprintf(out.data() + old, static_cast<std::size_t>(n) + 1, fmt, args);
  out.resize(old + static_cast<std::size_t>(n));
}

void append_format(std::string& out, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  append_vformat(out, fmt, args);
  va_end(args);
}

std::string string_format(const char* fmt, ...) {
  std::string out;
  va_list args;
  va_start(args, fmt);
  append_vformat(out, fmt, args);
  va_end(args);
  return out;
}

}  // namespace vornel

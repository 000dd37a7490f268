#include "platform/text_writer.h"

#include <cstdarg>
#include <cstdio>

namespace vornel::platform {
namespace {
constexpr std::size_t flush_size = 64 * 1024;
}

std::string to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void text_writer::put(std::string_view text) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      buffer_.append(text);
      break;
    }
    buffer_.append(text.substr(0, nl));
    buffer_.append("\r\n");
    text.remove_prefix(nl + 1);
  }
  if (buffer_.size() >= flush_size) flush();
}

void text_writer::print(const char* fmt, ...) {
  char small[512];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    put(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, args);
  va_end(args);
  big.resize(static_cast<std::size_t>(n));
  put(big);
}

bool text_writer::flush() {
  if (!buffer_.empty()) {
    if (ok_ && !file_.write(buffer_)) ok_ = false;
    buffer_.clear();
  }
  return ok_;
}

}  // namespace vornel::platform

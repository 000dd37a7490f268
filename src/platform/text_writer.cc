#include "platform/text_writer.h"

#include <cstdarg>

#include "platform/cp437.h"
#include "platform/format.h"

namespace vornel::platform {
namespace {
constexpr std::size_t flush_size = 64 * 1024;
}

void append_crlf(std::string& out, std::string_view text) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      out.append(text);
      return;
    }
    out.append(text.substr(0, nl));
    out.append("\r\n");
    text.remove_prefix(nl + 1);
  }
}

void text_writer::put(std::string_view text) {
  if (charset_ == text_charset::utf8) {
    encoded_.clear();
    append_cp437_as_utf8(encoded_, text);
    text = encoded_;
  }
  if (ends_ == line_ends::lf && buffer_.empty() && text.size() >= flush_size) {
    // A large piece that needs no line end conversion goes to the file as it
    // is.
    if (ok_ && !file_.write(text)) ok_ = false;
    return;
  }
  // Room for a full buffer and the piece that fills it, made once.
  if (buffer_.capacity() < flush_size) buffer_.reserve(flush_size + 4096);
  if (ends_ == line_ends::crlf)
    append_crlf(buffer_, text);
  else
    buffer_.append(text);
  if (buffer_.size() >= flush_size) flush();
}

void text_writer::print(const char* fmt, ...) {
  line_.clear();
  va_list args;
  va_start(args, fmt);
  append_vformat(line_, fmt, args);
  va_end(args);
  put(line_);
}

bool text_writer::flush() {
  if (!buffer_.empty()) {
    if (ok_ && !file_.write(buffer_)) ok_ = false;
    buffer_.clear();
  }
  return ok_;
}

}  // namespace vornel::platform

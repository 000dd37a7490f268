// Text output over a file. In text mode (the default) every "\n" becomes
// CR LF, as DOS text mode writes it, so reports are the same bytes on every
// platform; with line_ends::lf the text goes out as it is. The text is
// CP437 and written so (the default) or, with text_charset::utf8, in UTF-8.
#ifndef VORNEL_PLATFORM_TEXT_WRITER_H_
#define VORNEL_PLATFORM_TEXT_WRITER_H_

#include <string>
#include <string_view>

#include "platform/system.h"

namespace vornel::platform {

enum class line_ends { crlf, lf };
enum class text_charset { cp437, utf8 };

class text_writer {
 public:
  explicit text_writer(file& f, line_ends ends = line_ends::crlf,
                       text_charset charset = text_charset::cp437)
      : file_(f), ends_(ends), charset_(charset) {}
  text_writer(const text_writer&) = delete;
  text_writer& operator=(const text_writer&) = delete;
  ~text_writer() { flush(); }

  void put(std::string_view text);
  [[gnu::format(printf, 2, 3)]] void print(const char* fmt, ...);
  // Writes the buffered text out; false once any write has failed.
  bool flush();

 private:
  file& file_;
  line_ends ends_;
  text_charset charset_;
  std::string buffer_;
  std::string line_;     // the text of one print()
  std::string encoded_;  // the text of one put() in UTF-8
  bool ok_ = true;
};

// Appends `text` to `out` with its LF line ends turned into CR LF.
void append_crlf(std::string& out, std::string_view text);

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_TEXT_WRITER_H_

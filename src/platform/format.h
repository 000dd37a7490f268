// printf-style formatting into strings: every quoted report and console
// format goes through here.
#ifndef VORNEL_PLATFORM_FORMAT_H_
#define VORNEL_PLATFORM_FORMAT_H_

#include <cstdarg>
#include <string>

namespace vornel {

[[gnu::format(printf, 2, 0)]] void append_vformat(std::string& out,
                                                  const char* fmt,
                                                  va_list args);

[[gnu::format(printf, 2, 3)]] void append_format(std::string& out,
                                                 const char* fmt, ...);

[[gnu::format(printf, 1, 2)]] std::string string_format(const char* fmt, ...);

}  // namespace vornel

#endif  // VORNEL_PLATFORM_FORMAT_H_

// Code page 437, the character set of the program's texts, shown on a UTF-8
// terminal.
#ifndef VORNEL_PLATFORM_CP437_H_
#define VORNEL_PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vornel::platform {

// The Unicode code point of a CP437 byte from 0x80 to 0xFF.
char32_t cp437_code_point(std::uint8_t byte);

// Appends `text` with every byte from 0x80 to 0xFF replaced by the UTF-8
// form of its CP437 character; bytes below 0x80 are copied unchanged.
void append_cp437_as_utf8(std::string& out, std::string_view text);

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_CP437_H_

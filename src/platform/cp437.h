// Code page 437, the character set of the program's texts, shown where the
// locale's character set is UTF-8 (as UTF-8) or anything else (as ASCII
// look-alikes).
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

// The ASCII look-alike of a CP437 byte: "-" and "=" for the horizontal
// lines, "|" for the vertical ones, "+" for corners and crossings, "#" for
// blocks, the base letter of an accented one; bytes below 0x80 unchanged.
char cp437_look_alike(std::uint8_t byte);

// Appends `text` with every byte from 0x80 to 0xFF replaced by its ASCII
// look-alike, one byte for one, so columns stay where they were.
void append_cp437_as_ascii(std::string& out, std::string_view text);

// `text` as a sink of the locale's character set shows it: UTF-8 when
// `utf8`, else ASCII look-alikes. Never raw CP437 bytes.
std::string cp437_for_charset(std::string_view text, bool utf8);

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_CP437_H_

// Code page 437, the character set of the program's texts, and its
// conversions for sinks that cannot show it: UTF-8 for a UTF-8 terminal or
// file, ASCII look-alikes for any other character set, and UTF-8 back to
// CP437 for text read from a UTF-8 file.
#ifndef VORNEL_PLATFORM_CP437_H_
#define VORNEL_PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vornel::platform {

// The Unicode code point of a CP437 byte; bytes below 0x80 are ASCII.
char32_t cp437_code_point(std::uint8_t byte);

// Appends `text` with every byte from 0x80 to 0xFF replaced by the UTF-8
// form of its CP437 character; bytes below 0x80 are copied unchanged.
void append_cp437_as_utf8(std::string& out, std::string_view text);
std::string cp437_to_utf8(std::string_view text);

// The same for text that mixes CP437 with UTF-8 (the program's texts with
// file names of the system): a well-formed UTF-8 sequence of two bytes or
// more is copied as it is, every other byte from 0x80 up is taken for
// CP437. CP437 text that forms UTF-8 by chance ("\xC4\xB3") is rare: the
// line characters of the program's texts never do.
void append_mixed_as_utf8(std::string& out, std::string_view text);

// The printable ASCII character that looks most like a CP437 byte: the
// base letter of an accented one, "-" "=" "|" "+" for line characters, "#"
// for blocks and shades. Bytes below 0x80 are returned unchanged.
char cp437_look_alike(std::uint8_t byte);

// Appends `text` with every byte from 0x80 to 0xFF replaced by its ASCII
// look-alike; one byte in, one byte out, so columns stay where they were.
void append_cp437_as_ascii(std::string& out, std::string_view text);
std::string cp437_to_ascii(std::string_view text);

// `text` as a sink of the locale's character set shows it: UTF-8 when
// `utf8`, else ASCII look-alikes. Never raw CP437 bytes.
std::string cp437_for_charset(std::string_view text, bool utf8);

// Appends UTF-8 `text` as CP437: ASCII unchanged, every character of code
// page 437's upper half as its byte, any other character as "?". A byte
// that begins no well-formed UTF-8 sequence is kept as it is, taken for
// CP437 already (so CP437 text survives, say in a file appended to).
void append_utf8_as_cp437(std::string& out, std::string_view text);
std::string utf8_to_cp437(std::string_view text);

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_CP437_H_

/*
 * Turns text into UTF-8 that HTML can hold. Text that is already UTF-8 goes through
 * append_html_escaped, which changes single ASCII bytes and copies the rest. CP437 text is mapped
 * byte by byte through cp437_char and append_utf8, with or without escaping of the markup
 * characters.
 */
#include "report/html_text.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"

namespace vornel {
namespace {

// The CP437 graphics of the bytes 0x00 to 0x1F (0x00 has none).
constexpr std::array<char32_t, 32> low_glyphs = {
    0xFFFD, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char32_t house_glyph = 0x2302;  // 0x7F

// Writes one to three bytes, so c must not exceed 0xFFFF. The house 0x2302 becomes E2 8C 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The reference of a character HTML gives a meaning to, or the
// replacement character for a control character that HTML text may not
// hold; null for others.
const char* html_reference(char c) {
  // Plain char may be signed; without the cast, bytes from 0x80 could compare as less than 0x20
  // and be replaced.
  const auto b = static_cast<std::uint8_t>(c);
  if ((b < 0x20 && c != '\t' && c != '\n' && c != '\r') || b == 0x7F)
    return "\xEF\xBF\xBD";
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

char32_t cp437_char(std::uint8_t b) {
  if (b < 0x20) return low_glyphs[b];
  if (b == 0x7F) return house_glyph;
  if (b >= 0x80) return platform::cp437_code_point(b);
  return b;
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
  // Start of the run not yet copied. Runs are appended whole, and just the bytes with a reference
  // break them: "a&b" is written as "a", "&amp;", "b".
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* ref = html_reference(text[i]);
    if (ref == nullptr) continue;
    out.append(text.substr(plain, i - plain));
    out += ref;
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

void append_html_cp437(std::string& out, std::string_view text) {
  for (char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    // Tested before html_reference, so tab and line ends become graphics here, and control bytes
    // never reach its replacement character.
    if (b < 0x20 || b >= 0x7F) {
      append_utf8(out, cp437_char(b));
    } else if (const char* ref = html_reference(ch)) {
      out += ref;
    } else {
      out += ch;
    }
  }
}

std::string cp437_glyphs_utf8(std::string_view text) {
  std::string out;
  // A lower bound: bytes outside 0x20 to 0x7E can take two or three bytes in UTF-8.
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 0x20 && b < 0x7F)
      out += ch;
    else
      append_utf8(out, cp437_char(b));
  }
  return out;
}

}  // namespace vornel

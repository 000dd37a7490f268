#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vornel::platform {
namespace {

// Code points of the bytes 0x80 to 0xFF, sixteen to a row.
constexpr std::array<char16_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// ASCII look-alikes of the bytes 0x80 to 0xFF, in the rows above.
constexpr std::string_view look_alikes =
    "CueaaaaceeeiiiAA"   // 80  C cedilla ... A ring
    "EaAooouuyOUcLYPf"   // 90  E acute, ae, AE ... peseta, f hook
    "aiounNao?--//!<>"   // A0  ... inverted ?, not signs, 1/2, 1/4, << >>
    "###|++++++|+++++"   // B0  shades, single and double lines
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0  ... blocks
    "asGpSsutFOOd8fen"   // E0  Greek letters, infinity, intersection
    "=+><()/~o..vn2# ";  // F0  identical to ... no-break space
static_assert(look_alikes.size() == 128);

// (code point, byte) for the upper half, ordered by code point.
constexpr auto by_code_point = [] {
  std::array<std::pair<char32_t, std::uint8_t>, 128> table{};
  for (std::size_t i = 0; i < 128; ++i)
    table[i] = {upper_half[i], static_cast<std::uint8_t>(0x80 + i)};
  std::sort(table.begin(), table.end());
  return table;
}();

// Decodes one UTF-8 character at the front of `text` into *cp and returns
// its length, or returns 0 when the sequence is malformed.
std::size_t decode_utf8(std::string_view text, char32_t* cp) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values above U+10FFFF are malformed.
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || (value >= 0xD800 && value <= 0xDFFF) ||
      value > 0x10FFFF)
    return 0;
  *cp = value;
  return length;
}

}  // namespace

char32_t cp437_code_point(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  return upper_half[byte - 0x80];
}

void append_cp437_as_utf8(std::string& out, std::string_view text) {
  // Runs of ASCII go in at once.
  std::size_t ascii = 0;
  while (ascii < text.size() && static_cast<std::uint8_t>(text[ascii]) < 0x80)
    ++ascii;
  out.append(text.substr(0, ascii));
  text.remove_prefix(ascii);
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
      continue;
    }
    // Every code point of the upper half lies below U+10000.
    char32_t cp = upper_half[byte - 0x80];
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_cp437_as_utf8(out, text);
  return out;
}

void append_mixed_as_utf8(std::string& out, std::string_view text) {
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t length = decode_utf8(text, &cp);
    if (length >= 2) {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    append_cp437_as_utf8(out, text.substr(0, 1));
    text.remove_prefix(1);
  }
}

char cp437_look_alike(std::uint8_t byte) {
  if (byte < 0x80) return static_cast<char>(byte);
  return look_alikes[byte - 0x80];
}

void append_cp437_as_ascii(std::string& out, std::string_view text) {
  for (char c : text)
    out.push_back(cp437_look_alike(static_cast<std::uint8_t>(c)));
}

std::string cp437_for_charset(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(utf8 ? text.size() * 3 : text.size());
  if (utf8)
    append_cp437_as_utf8(out, text);
  else
    append_cp437_as_ascii(out, text);
  return out;
}

std::string cp437_to_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_cp437_as_ascii(out, text);
  return out;
}

void append_utf8_as_cp437(std::string& out, std::string_view text) {
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t length = decode_utf8(text, &cp);
    if (length == 0) {
      out.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(length);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    auto it = std::lower_bound(
        by_code_point.begin(), by_code_point.end(), cp,
        [](const auto& entry, char32_t key) { return entry.first < key; });
    bool found = it != by_code_point.end() && it->first == cp;
    out.push_back(found ? static_cast<char>(it->second) : '?');
  }
}

std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_utf8_as_cp437(out, text);
  return out;
}

}  // namespace vornel::platform

/*
 * Converts between address text and four 16-bit numbers. The parser moves one position through the
 * text from left to right; each number leaves it at the first non-digit, where the next separator
 * is checked.
 */
#include "vocab/fido_addr.h"

#include <cstdio>

namespace vornel {
namespace {

// Reads an unsigned decimal number at `pos`; false when no digit is there.
bool read_number(std::string_view text, std::size_t& pos, std::uint16_t& out) {
  // Nothing is changed on failure, so the caller's field keeps its default of 0.
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  std::uint32_t v = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    v = v * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    ++pos;
  }
  out = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace

std::optional<fido_addr> parse_fido_addr(std::string_view text) {
  fido_addr a;
  std::size_t pos = 0;
  if (!read_number(text, pos, a.zone)) return std::nullopt;
  if (pos >= text.size() || text[pos] != ':') return std::nullopt;
  ++pos;
  if (!read_number(text, pos, a.net)) return std::nullopt;
  if (pos < text.size() && text[pos] == '/') {
    ++pos;
    if (read_number(text, pos, a.node) && pos < text.size() &&
        text[pos] == '.') {
      ++pos;
      // The result can be ignored: "2:246/100." has no digit here and keeps point 0.
      read_number(text, pos, a.point);
    }
  }
  return a;
}

std::string fido_addr_text(const fido_addr& a, point_part point) {
  // The longest text, "65535:65535/65535.65535", takes 23 characters and the terminator.
  char text[32];
  if (point == point_part::when_set && a.point == 0)
    std::snprintf(text, sizeof text, "%u:%u/%u", unsigned{a.zone},
                  unsigned{a.net}, unsigned{a.node});
  else
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", unsigned{a.zone},
                  unsigned{a.net}, unsigned{a.node}, unsigned{a.point});
  return text;
}

}  // namespace vornel

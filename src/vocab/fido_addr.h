// A FidoNet address zone:net/node.point.
#ifndef VORNEL_VOCAB_FIDO_ADDR_H_
#define VORNEL_VOCAB_FIDO_ADDR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornel {

struct fido_addr {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  friend bool operator==(const fido_addr&, const fido_addr&) = default;
};

// Reads zone ":" net "/" node "." point, each an unsigned decimal number,
// stopping at the first byte that does not fit; succeeds when at least zone
// and net were read (node and point then default to 0).
std::optional<fido_addr> parse_fido_addr(std::string_view text);

// Whether the text of an address ends in ".point" when the point is 0.
enum class point_part { always, when_set };

// "zone:net/node.point" in decimal ("2:246/100.0"); with when_set the
// ".point" only for a point ("2:246/100", "2:246/100.7").
std::string fido_addr_text(const fido_addr& a,
                           point_part point = point_part::always);

}  // namespace vornel

#endif  // VORNEL_VOCAB_FIDO_ADDR_H_

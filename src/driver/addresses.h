// The link, destination and origin addresses, resolved against the
// configuration's own addresses.
#ifndef VORNEL_DRIVER_ADDRESSES_H_
#define VORNEL_DRIVER_ADDRESSES_H_

#include <string_view>

#include "imail/config.h"
#include "vocab/report_opts.h"

namespace vornel {

struct address_warnings {
  bool link = false;
  bool destination = false;
  bool origin = false;
};

inline constexpr std::string_view link_warning =
    "\n\r\awarning! invalid link address specified. ignored.";
inline constexpr std::string_view destination_warning =
    "\n\r\awarning! invalid destination address specified. using main.";
inline constexpr std::string_view origin_warning =
    "\n\r\awarning! invalid origin address specified. using main.";

// Fills link_addr, dest_addr and orig_addr; clears an unusable link_text or
// dest_text, and replaces an AKA number out of range, or one whose slot
// holds no address, by "0" (the origin is then the main address).
address_warnings resolve_addresses(report_opts& opts,
                                   const imail_config& config);

}  // namespace vornel

#endif  // VORNEL_DRIVER_ADDRESSES_H_

// The link list of an area as the history stores it: the link entries of
// the record before the first of zone 0, eight bytes each (zone, net,
// node, point, little-endian), and a 64-bit hash of them.
#ifndef VORNEL_HISTORY_LINK_LIST_H_
#define VORNEL_HISTORY_LINK_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imail/area_record.h"
#include "vocab/fido_addr.h"

namespace vornel::history {

// The stored form of the link list of a record.
std::string links_blob(area_record r);

// The links of a stored link list.
std::vector<fido_addr> parse_links(std::string_view blob);

// A 64-bit hash of the link entries of a record, read in place.
std::uint64_t links_hash(area_record r);

}  // namespace vornel::history

#endif  // VORNEL_HISTORY_LINK_LIST_H_

// AreaFix requests that drop areas at an uplink: a netmail to the robot at
// the uplink's address, the subject the link's password, one "-TAG" line
// per area and a line "---" that ends the commands.
#ifndef VORNEL_FIDONET_AREAFIX_REQUEST_H_
#define VORNEL_FIDONET_AREAFIX_REQUEST_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "vocab/fido_addr.h"

namespace vornel {

inline constexpr std::uint16_t areafix_grace_default = 30;  // days
inline constexpr char areafix_robot_default[] = "AreaFix";
inline constexpr char areafix_end_line[] = "---";

// An area the request may drop, as "imail.ar" holds it.
struct areafix_area {
  std::string tag;
  std::uint32_t recorded_since = 0;  // time value; 0 when never set
  std::vector<fido_addr> links;
};

struct areafix_uplink {
  fido_addr addr;
  std::string robot = areafix_robot_default;
  std::string password;
  std::vector<std::string> exclude;  // tag patterns, as -b takes them
};

// The tags of `areas` (in their order) to drop at `up`: the areas whose
// link list holds the uplink's address, whose tag matches none of its
// exclude patterns (pattern and tag upper-cased; a pattern without
// wildcards must equal the tag), and that were recorded at least `grace_days`
// days before `now` (an area recorded after `now`, a clock set back, is young).
std::vector<std::string> areafix_tags(const std::vector<areafix_area>& areas,
                                      const areafix_uplink& up,
                                      std::uint16_t grace_days,
                                      std::time_t now);

// The texts of the request messages, with CR LF line ends (the netmail
// writer turns them into CRs): "-TAG" per tag, then "---". A request goes
// on in a further message after the line that ends beyond n x `split_kb`
// x 1024 bytes of its tag lines (n = 1, 2, ...), as postings are split,
// but each message is a whole request of its own: the robot reads every
// message alone, so none holds continuation lines and each ends with
// "---". No tags give no message.
std::vector<std::string> areafix_messages(const std::vector<std::string>& tags,
                                          std::uint16_t split_kb);

}  // namespace vornel

#endif  // VORNEL_FIDONET_AREAFIX_REQUEST_H_

// Sending the AreaFix requests of a dead area report: per uplink of the
// configuration file, the dead areas linked to it, as netmail to its robot
// in IMAIL's netmail directory, or (--dry-run) on standard output.
#ifndef VORNEL_DRIVER_AREAFIX_RUN_H_
#define VORNEL_DRIVER_AREAFIX_RUN_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "driver/config_file.h"
#include "fidonet/areafix_request.h"
#include "platform/system.h"
#include "vocab/fido_addr.h"
#include "vocab/progress.h"

namespace vornel {

struct areafix_plan {
  std::vector<areafix_uplink> uplinks;
  std::uint16_t grace_days = areafix_grace_default;
  bool dry_run = false;
  fido_addr orig;              // our address, the sender
  std::string attrib_letters;  // -attrib
  std::uint16_t split_kb = 16;
  bool chrs = false;
};

// The uplinks of a configuration file, their addresses read. Returns ""
// or the message for the first that cannot be used (an address that is
// none, a password or robot name missing), naming the file and line.
std::string areafix_uplinks(const config_file& file,
                            std::vector<areafix_uplink>& out);

// The uplinks of the configuration file the run reads: `asked` (--config)
// or the first of the default places, as find_config_path finds it; one
// that group or others may read is refused when it holds a password.
// Returns "" or the message.
std::string load_areafix_uplinks(platform::system& sys,
                                 const std::string& asked,
                                 std::vector<areafix_uplink>& out);

// Sends one request per uplink that has dead areas to drop (`dead` in the
// report's order): the stored messages of areafix_messages, each a whole
// request from "Sysop" at `orig` to the robot, the subject the password
// exactly as written. With dry_run the requests go to standard output,
// the password not shown, and nothing is written. Returns exit_ok or
// exit_posting_failed (after the console message) when a message could
// not be written; the requests of the other uplinks are still sent.
int send_areafix_requests(platform::system& sys, progress& prog,
                          const std::string& netmail_dir,
                          const std::vector<areafix_area>& dead,
                          const areafix_plan& plan, std::time_t now);

// What --dry-run writes for one message of a request, LF line ends.
std::string areafix_dry_run_text(const areafix_uplink& up,
                                 const fido_addr& orig, const std::string& text,
                                 std::size_t part, std::size_t parts);

}  // namespace vornel

#endif  // VORNEL_DRIVER_AREAFIX_RUN_H_

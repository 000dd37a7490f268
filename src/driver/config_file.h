// The configuration file: defaults for every run and named jobs, in TOML.
//
//   imail = "/srv/fido/imail"           # as IMAIL
//   db = "/var/lib/vornel/history.db"    # as VORNEL_DB
//   wait = 60                            # seconds to wait for a lock
//   prune-before = "2025-01-01"          # --prune-before of --record-only
//                                        # and --vacuum runs
//   [drives]
//   C = "/srv/dos/c"                     # as VORNEL_DRIVE_C
//   [[uplink]]
//   address = "2:246/1"
//   areafix = "AreaFix"                  # the robot's name (the default)
//   password = "secret"
//   exclude = ["FIDO.*"]                 # patterns in the language of -b
//   [job.weekly]
//   args = ["-lw", "-sdm", "-pktSYSOP.STATS"]
//   quiet = true                         # any long option, by its name
//
// The command line wins over the environment, the environment over the
// file.
#ifndef VORNEL_DRIVER_CONFIG_FILE_H_
#define VORNEL_DRIVER_CONFIG_FILE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

namespace vornel {

// A link that feeds us areas, and the robot that takes requests there.
struct config_uplink {
  std::string address;  // as written, e.g. "2:246/1"
  std::string areafix = "AreaFix";
  std::string password;
  std::vector<std::string> exclude;  // tag patterns, as -b takes them
  int line = 0;                      // where the table begins
};

// A named job: the arguments of one run: the long options of its keys as
// "--name" or "--name=value", in name order, then its args as written.
struct config_job {
  std::vector<std::string> args;
  int line = 0;
};

struct config_file {
  std::string path;  // "" when no file was read
  std::optional<std::string> imail;
  std::optional<std::string> db;
  std::optional<std::int64_t> wait;  // seconds
  std::optional<std::string> metrics_dir;
  // YYYY-MM-DD: --prune-before of the runs that record only or vacuum.
  std::optional<std::string> prune_before;
  std::map<char, std::string> drives;  // upper-case letter -> directory
  std::vector<config_uplink> uplinks;
  std::map<std::string, config_job> jobs;  // by name, in name order
};

// What a job key may be: a long option's name and whether it takes a
// value. Flags are true or false in the file; values are strings or
// integers.
struct config_option {
  std::string_view name;
  bool takes_value;
};

// Parses the text of a configuration file. `path` only names the file in
// messages. Returns "" or the first fault as "PATH:LINE: key: what".
std::string parse_config(std::string_view text, const std::string& path,
                         std::span<const config_option> long_options,
                         config_file& out);

// The file to read: `asked` (--config) when given, else
// $XDG_CONFIG_HOME/vornel/vornel.toml (~/.config/... when XDG_CONFIG_HOME
// is unset), else /etc/vornel/vornel.toml, the first that exists; "" when
// none does.
std::string find_config_path(platform::system& sys, const std::string& asked);

// Reads and parses the file at `path`. A file that holds a password and
// that group or others may read is refused, as ssh refuses such a key.
// Returns "" or the message.
std::string load_config(platform::system& sys, const std::string& path,
                        std::span<const config_option> long_options,
                        config_file& out);

}  // namespace vornel

#endif  // VORNEL_DRIVER_CONFIG_FILE_H_

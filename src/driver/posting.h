// Posting a finished report as netmail and/or echomail, as the statistics
// run and the dead area report both do.
#ifndef VORNEL_DRIVER_POSTING_H_
#define VORNEL_DRIVER_POSTING_H_

#include <string>

#include "imail/config.h"
#include "platform/system.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace vornel {

inline constexpr char netmail_to_name[] = "Sysop";
inline constexpr char echomail_to_name[] = "*.*";

// With -net, posts the report as netmail in the configuration's netmail
// directory; then, with -pkt, as echomail in a new packet in its outbound
// packet directory (DOS paths, translated). The text posted is
// `written_text` when given (a report written to a stream, which cannot be
// read back), else the file `report_path`, opened anew for each posting
// for reading with a shared lock; when that open fails, the system error
// report names it and that posting fails. A UTF-8 report (`charset`)
// is posted as CP437 with CR LF line ends, as the same report in CP437
// would be; with posting.chrs every message carries the CHRS kludge. A
// failed posting is told on the console and does not stop the other one.
//
// Returns exit_ok, or exit_posting_failed when either posting failed.
int post_report(platform::system& sys, const posting_settings& posting,
                report_charset charset, const imail_config& config,
                progress& prog, const std::string& report_path,
                const std::string* written_text = nullptr);

}  // namespace vornel

#endif  // VORNEL_DRIVER_POSTING_H_

// --list-tags: the tag of every area of "imail.ar" in the order of the
// file, one a line in UTF-8 on standard output (what the shell's
// completion offers after -b). The file is read under a shared lock and
// left as it is: a reset that was killed is mended by the next run that
// reads the counters, which tags never hold.
#ifndef VORNEL_DRIVER_TAG_LIST_H_
#define VORNEL_DRIVER_TAG_LIST_H_

#include "platform/system.h"

namespace vornel {

// Returns exit_ok, or exit_area_open after the system error report, with
// nothing on standard output.
int list_area_tags(platform::system& sys);

}  // namespace vornel

#endif  // VORNEL_DRIVER_TAG_LIST_H_

// --list-tags: the area tags of imail.ar, one a line in UTF-8 on
// standard output, in file order (for completion and scripts).
#ifndef VORNEL_DRIVER_TAG_LIST_H_
#define VORNEL_DRIVER_TAG_LIST_H_

#include "platform/system.h"

namespace vornel {

// exit_ok, or exit_area_open after the error report.
int write_tag_list(platform::system& sys);

}  // namespace vornel

#endif  // VORNEL_DRIVER_TAG_LIST_H_

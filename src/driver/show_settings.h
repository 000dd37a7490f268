// --show: the settings a run would use, one a line ("name: value"), on
// standard output; nothing else is read or written.
#ifndef VORNEL_DRIVER_SHOW_SETTINGS_H_
#define VORNEL_DRIVER_SHOW_SETTINGS_H_

#include <string>

#include "driver/run_request.h"
#include "platform/system.h"

namespace vornel {

// The text --show prints for `req` (IMAIL, the database and the drives as
// `sys`'s environment and the configuration file give them, and where
// each comes from).
std::string show_settings_text(const run_request& req,
                               const platform::system& sys);

// Prints that text. exit_ok, or exit_usage when an argument draws a
// warning that would stop the run (the text says so).
int show_settings(const run_request& req, platform::system& sys);

}  // namespace vornel

#endif  // VORNEL_DRIVER_SHOW_SETTINGS_H_

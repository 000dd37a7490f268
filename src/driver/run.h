// The program: one run over the arguments (without the program name).
#ifndef VORNEL_DRIVER_RUN_H_
#define VORNEL_DRIVER_RUN_H_

#include <string>
#include <vector>

#include "platform/system.h"

namespace vornel {

// Runs vornel and returns its exit code (driver/exit_status.h).
int run(const std::vector<std::string>& args, platform::system& sys);

}  // namespace vornel

#endif  // VORNEL_DRIVER_RUN_H_

#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/posix_system.h"

int main(int argc, char** argv) {
  vornel::platform::posix_system sys;
  return vornel::run(std::vector<std::string>(argv + 1, argv + argc), sys);
}

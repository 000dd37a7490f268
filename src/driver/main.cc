#include <unistd.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/posix_system.h"
#include "vocab/exit_status.h"

namespace {

// run() turns running out of memory into its message and exit code. What
// is left for here: memory so short that not even the exception could be
// made (the C++ library then ends the program), or short already before
// run() began.
[[noreturn]] void on_terminate() {
  bool memory = true;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
    } catch (...) {
      memory = false;
    }
  }
  if (!memory) std::abort();
  static const char text[] = "\n\rnot enough memory!!\n";
  if (::write(2, text, sizeof text - 1) < 0) {
  }
  _exit(vornel::exit_table_full);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  vornel::platform::posix_system sys;
  return vornel::run(std::vector<std::string>(argv + 1, argv + argc), sys);
}

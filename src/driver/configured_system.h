// The system as a run with a configuration file sees it: IMAIL,
// VORNEL_DB and VORNEL_DRIVE_X fall back on the file's imail, db and
// [drives] when the environment lacks them (the environment wins), and a
// file that another program has locked is tried again for up to the
// run's wait before the open fails as it would at once. Its console is
// the run's; an error report starts on a line of its own.
#ifndef VORNEL_DRIVER_CONFIGURED_SYSTEM_H_
#define VORNEL_DRIVER_CONFIGURED_SYSTEM_H_

#include <memory>
#include <optional>
#include <string>

#include "driver/config_file.h"
#include "platform/own_console_system.h"
#include "platform/system.h"

namespace vornel {

// The pause between two tries of a locked file.
inline constexpr int lock_retry_ms = 100;

class configured_system : public platform::own_console_system {
 public:
  configured_system(platform::system& inner, platform::console& con,
                    const config_file& config, int wait_seconds)
      : own_console_system(inner, con),
        inner_(inner),
        config_(config),
        wait_ms_(wait_seconds * 1000) {}

  std::optional<std::string> env(const std::string& name) const override;
  std::unique_ptr<platform::file> open(const std::string& path,
                                       platform::open_mode mode,
                                       platform::share lock, int* err) override;
  void error_report(const std::string& name, int err) override {
    console().end_line();
    own_console_system::error_report(name, err);
  }

 private:
  platform::system& inner_;
  const config_file& config_;
  int wait_ms_;
};

// The wait of a run: --wait when given, else the file's wait, else 0.
int run_wait_seconds(int asked, const config_file& config);

}  // namespace vornel

#endif  // VORNEL_DRIVER_CONFIGURED_SYSTEM_H_

/*
 * Answers environment look-ups from the configuration file when the wrapped system has no value,
 * and repeats an open that failed on a held lock until the run's wait is used up. Both ask inner_
 * first, so a value or file it gives is returned at once. The last function picks the wait in
 * seconds, which the constructor turns into the milliseconds that open counts.
 */
#include "driver/configured_system.h"

#include <algorithm>
#include <cerrno>

namespace vornel {
namespace {

constexpr char drive_prefix[] = "VORNEL_DRIVE_";

// A lock that another open file holds (flock and open file description
// locks on Linux give EWOULDBLOCK or EAGAIN).
bool held_by_another(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

}  // namespace

std::optional<std::string> configured_system::env(
    const std::string& name) const {
  if (std::optional<std::string> v = inner_.env(name)) return v;
  if (name == "IMAIL") return config_.imail;
  if (name == "VORNEL_DB") return config_.db;
  const std::string prefix = drive_prefix;
  if (name.size() == prefix.size() + 1 && name.starts_with(prefix)) {
    auto it = config_.drives.find(name.back());
    if (it != config_.drives.end()) return it->second;
  }
  return std::nullopt;
}

std::unique_ptr<platform::file> configured_system::open(
    const std::string& path, platform::open_mode mode, platform::share lock,
    int* err) {
  int dummy = 0;
  if (err == nullptr) err = &dummy;
  int waited = 0;
  for (;;) {
    std::unique_ptr<platform::file> f = inner_.open(path, mode, lock, err);
    if (f || lock == platform::share::none || !held_by_another(*err) ||
        waited >= wait_ms_)
      return f;
    // A wait of 1 s gives 10 pauses of 100 ms and so 11 tries; a wait of 0 gives one try.
    const int pause = std::min(lock_retry_ms, wait_ms_ - waited);
    inner_.sleep_ms(pause);
    waited += pause;
  }
}

int run_wait_seconds(int asked, const config_file& config) {
  // A negative value means that no wait was asked for; 0 counts as asked and beats the file.
  if (asked >= 0) return asked;
  if (config.wait) return static_cast<int>(*config.wait);
  return 0;
}

}  // namespace vornel

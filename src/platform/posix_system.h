// The real system: POSIX files with advisory locks and letter-case-blind
// lookup, the controlling terminal as console, the C library's clock.
#ifndef VORNEL_PLATFORM_POSIX_SYSTEM_H_
#define VORNEL_PLATFORM_POSIX_SYSTEM_H_

#include <memory>

#include "platform/system.h"

namespace vornel::platform {

class posix_system : public system {
 public:
  posix_system();
  ~posix_system() override;

  std::unique_ptr<file> open(const std::string& path, open_mode mode,
                             share lock, int* err) override;
  bool exists(const std::string& path) override;
  std::vector<std::string> list_files(const std::string& dir) override;
  int rename_noreplace(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;

  std::optional<std::string> env(const std::string& name) const override;

  clock_reading now() override;
  std::tm local_time(std::time_t t) override;
  std::time_t make_time(const std::tm& t) override;
  void sleep_ms(int ms) override;

  platform::console& console() override;
  void error_report(const std::string& name, int err) override;
  void out(std::string_view bytes) override;

  // The path as it exists on disk: components that do not exist as written
  // are looked up in their parent without regard to ASCII letter case (an
  // exact match wins). Components that exist in no case are kept as given.
  static std::string resolve_case(const std::string& path);

 private:
  std::unique_ptr<platform::console> console_;
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_POSIX_SYSTEM_H_

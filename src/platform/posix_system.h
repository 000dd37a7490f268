// The real system: POSIX files with advisory locks and letter-case-blind
// lookup, the controlling terminal as console, the C library's clock.
#ifndef VORNEL_PLATFORM_POSIX_SYSTEM_H_
#define VORNEL_PLATFORM_POSIX_SYSTEM_H_

#include <memory>

#include "platform/system.h"

namespace vornel::platform {

class posix_system : public system {
 public:
  // The console is the controlling terminal, else standard error.
  posix_system();
  // Uses `con` as the console (flushed at destruction).
  explicit posix_system(std::unique_ptr<platform::console> con);
  ~posix_system() override;

  // Locks are an open file description lock and a flock lock of the same
  // kind on the whole file, taken without waiting, so that fcntl, lockf and
  // flock users all see them: share::shared is a shared lock in read mode and
  // an exclusive one in the writing modes (a deny-write open with write access
  // shuts out every other deny-write open); share::exclusive is always
  // exclusive (read mode then opens read-write, as the lock needs). Create
  // and append on a regular file (or a symlink to one, or a new file) give a
  // file that is whole or not there (platform/whole_file.h): a new report
  // replaces the old one only at close(), when it was written whole, and a
  // failed append is cut back; the lock is taken on the existing file.
  // Elsewhere (a pipe, a device), with a lock, create truncates only once
  // the lock is held, so a file another process holds keeps its bytes.
  // Read and update open without blocking and refuse anything but a regular
  // file (not_regular_file). A lock that cannot be had fails the open with
  // its errno (EAGAIN or EACCES); a directory fails with EISDIR.
  std::unique_ptr<file> open(const std::string& path, open_mode mode,
                             share lock, int* err) override;
  bool exists(const std::string& path) override;
  file_kind kind(const std::string& path) override;
  std::optional<std::uint32_t> permissions(const std::string& path) override;
  std::vector<std::string> list_files(const std::string& dir) override;
  int rename_noreplace(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int make_directory(const std::string& path) override;
  std::unique_ptr<file> create_temp(const std::string& dir, int* err) override;
  int link_temp(file& temp, const std::string& path) override;
  std::unique_ptr<held_lock> lock_directory(const std::string& dir,
                                            int wait_ms) override;

  std::optional<std::string> env(const std::string& name) const override;

  clock_reading now() override;
  std::tm local_time(std::time_t t) override;
  std::time_t make_time(const std::tm& t) override;
  void sleep_ms(int ms) override;

  platform::console& console() override;
  void error_report(const std::string& name, int err) override;
  void out(std::string_view bytes) override;
  std::unique_ptr<file> standard_output(int* err) override;

  // The path as it exists on disk: components that do not exist as written
  // are looked up in their parent without regard to ASCII letter case (an
  // exact match wins; among several case variants the first in byte order).
  // Components that exist in no case are kept as given. open() in every
  // mode, exists(), list_files(), rename_noreplace() and remove() use the
  // resolved path, so creating "x.lst" where "X.LST" exists writes X.LST,
  // and create_new or rename_noreplace onto a case variant fails (EEXIST).
  static std::string resolve_case(const std::string& path);

 private:
  std::unique_ptr<platform::console> console_;
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_POSIX_SYSTEM_H_

// A system that hands every call to another system, except that it has a
// console of its own (for a run that filters what its console shows).
// Every operation of `system` is handed on here; one added there must be
// added here too.
#ifndef VORNEL_PLATFORM_OWN_CONSOLE_SYSTEM_H_
#define VORNEL_PLATFORM_OWN_CONSOLE_SYSTEM_H_

#include "platform/system.h"

namespace vornel::platform {

// Both the inner system and the console are held by reference, so they must outlive this object.
// It keeps no other state, so a file, lock or variable reached through it is the same as one
// reached through the inner system.
class own_console_system : public system {
 public:
  own_console_system(system& inner, platform::console& con)
      : inner_(inner), console_(con) {}

  // The inner system's file is passed on unwrapped and belongs to the caller.
  std::unique_ptr<file> open(const std::string& path, open_mode mode,
                             share lock, int* err) override {
    return inner_.open(path, mode, lock, err);
  }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  file_kind kind(const std::string& path) override { return inner_.kind(path); }
  std::optional<std::uint32_t> permissions(const std::string& path) override {
    return inner_.permissions(path);
  }
  std::vector<std::string> list_files(const std::string& dir) override {
    return inner_.list_files(dir);
  }
  int rename_noreplace(const std::string& from,
                       const std::string& to) override {
    return inner_.rename_noreplace(from, to);
  }
  int remove(const std::string& path) override { return inner_.remove(path); }
  int make_directory(const std::string& path) override {
    return inner_.make_directory(path);
  }
  std::unique_ptr<file> create_temp(const std::string& dir, int* err) override {
    return inner_.create_temp(dir, err);
  }
  // create_temp hands out the inner system's own file, so `temp` goes back here to the system that
  // made it.
  int link_temp(file& temp, const std::string& path) override {
    return inner_.link_temp(temp, path);
  }
  std::unique_ptr<held_lock> lock_directory(const std::string& dir,
                                            int wait_ms) override {
    return inner_.lock_directory(dir, wait_ms);
  }
  std::optional<std::string> env(const std::string& name) const override {
    return inner_.env(name);
  }
  clock_reading now() override { return inner_.now(); }
  std::tm local_time(std::time_t t) override { return inner_.local_time(t); }
  std::time_t make_time(const std::tm& t) override {
    return inner_.make_time(t);
  }
  void sleep_ms(int ms) override { inner_.sleep_ms(ms); }
  // The one call that the inner system never sees: whoever asks here for a console gets the one
  // passed to the constructor.
  platform::console& console() override { return console_; }
  void error_report(const std::string& name, int err) override {
    // The inner system is not told of this console, so whatever it still holds must be flushed
    // first to come before the report.
    console_.flush();
    inner_.error_report(name, err);
  }
  // These bytes go straight to the inner system and do not pass through console_.
  void out(std::string_view bytes) override { inner_.out(bytes); }
  std::unique_ptr<file> standard_output(int* err) override {
    return inner_.standard_output(err);
  }

 private:
  system& inner_;
  // The type needs its qualifier because inside the class the plain name means the method
  // console().
  platform::console& console_;
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_OWN_CONSOLE_SYSTEM_H_

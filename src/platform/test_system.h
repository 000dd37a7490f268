// The real system with the parts a test must fix: the environment, the
// clock, the console and the error output. Files stay real.
#ifndef VORNEL_PLATFORM_TEST_SYSTEM_H_
#define VORNEL_PLATFORM_TEST_SYSTEM_H_

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/posix_system.h"
#include "platform/recording_console.h"

namespace vornel::platform {

// Tests steer it through the public fields and read the results back from them: vars, fail_open,
// clock and stdout_errno go in, while slept_ms, errors and stdout_text collect what the code under
// test did.
class test_system : public posix_system {
 public:
  test_system() {
    // The time zone belongs to the whole process, so it stays UTC after this object is gone. tzset
    // makes the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  std::unique_ptr<file> open(const std::string& path, open_mode mode,
                             share lock, int* err) override {
    // Matches the path string exactly as passed, before the real open, so a listed path is neither
    // created nor truncated. Another spelling of the same path is not caught.
    auto it = fail_open.find(path);
    if (it != fail_open.end()) {
      *err = it->second;
      return nullptr;
    }
    return posix_system::open(path, mode, lock, err);
  }
  std::optional<std::string> env(const std::string& name) const override {
    auto it = vars.find(name);
    // There is no fallback to the process environment: a name missing from vars counts as unset
    // even when the real environment has it.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  clock_reading now() override {
    // Returns the reading from before the step. The carry must reach the seconds before the
    // remainder is taken: at 95 hundredths with a step of 10, this call gives 95 and the next
    // gives 5, one second later.
    clock_reading r = clock;
    clock.hundredths += clock_step_hundredths;
    clock.seconds += clock.hundredths / 100;
    clock.hundredths %= 100;
    return r;
  }
  // Adds up the requested time without waiting and leaves clock alone, so only
  // clock_step_hundredths makes time pass between readings.
  void sleep_ms(int ms) override { slept_ms += ms; }
  platform::console& console() override { return con; }
  void error_report(const std::string& name, int err) override {
    errors += name + ": " + std::strerror(err) + "\n";
  }
  void out(std::string_view bytes) override { stdout_text.append(bytes); }
  // Writes into stdout_text; fails with stdout_errno once that is set.
  std::unique_ptr<file> standard_output() override {
    class capture : public file {
     public:
      // Keeps a reference, so the test_system must outlive the file.
      explicit capture(test_system& sys) : sys_(sys) {}
      std::size_t read(std::span<std::uint8_t>) override { return 0; }
      bool write(std::span<const std::uint8_t> b) override {
        // Looked up at each write, so a test can set the error midway; text captured earlier
        // stays.
        if (sys_.stdout_errno != 0) return false;
        sys_.stdout_text.append(reinterpret_cast<const char*>(b.data()),
                                b.size());
        return true;
      }
      using file::write;
      bool seek(std::uint64_t) override { return false; }
      std::uint64_t tell() const override { return sys_.stdout_text.size(); }
      std::uint64_t size() override { return sys_.stdout_text.size(); }
      bool flush(bool) override { return sys_.stdout_errno == 0; }
      bool close() override { return sys_.stdout_errno == 0; }
      int error() const override { return sys_.stdout_errno; }

     private:
      test_system& sys_;
    };
    return std::make_unique<capture>(*this);
  }

  std::map<std::string, std::string> vars;
  std::map<std::string, int> fail_open;  // path -> errno
  clock_reading clock{};                 // what now() gives (UTC)
  int clock_step_hundredths = 0;         // added after every reading
  int slept_ms = 0;
  recording_console con;
  std::string errors;
  std::string stdout_text;
  int stdout_errno = 0;  // standard_output() writes fail with it when set
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_TEST_SYSTEM_H_

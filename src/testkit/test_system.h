// The real system with the parts a test must fix: the environment, the
// clock, the console and the error output. Files stay real.
#ifndef VORNEL_TESTKIT_TEST_SYSTEM_H_
#define VORNEL_TESTKIT_TEST_SYSTEM_H_

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/posix_system.h"
#include "testkit/recording_console.h"

namespace vornel::testkit {

class test_system : public platform::posix_system {
 public:
  using file = platform::file;
  using open_mode = platform::open_mode;
  using share = platform::share;
  using clock_reading = platform::clock_reading;

  test_system() {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  std::unique_ptr<file> open(const std::string& path, open_mode mode,
                             share lock, int* err) override {
    auto it = fail_open.find(path);
    if (it != fail_open.end()) {
      *err = it->second;
      return nullptr;
    }
    return platform::posix_system::open(path, mode, lock, err);
  }
  std::unique_ptr<file> create_temp(const std::string& dir, int* err) override {
    auto it = fail_temp.find(dir);
    if (it != fail_temp.end()) {
      *err = it->second;
      return nullptr;
    }
    return platform::posix_system::create_temp(dir, err);
  }
  std::optional<std::string> env(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  clock_reading now() override {
    clock_reading r = clock;
    clock.hundredths += clock_step_hundredths;
    clock.seconds += clock.hundredths / 100;
    clock.hundredths %= 100;
    return r;
  }
  void sleep_ms(int ms) override { slept_ms += ms; }
  platform::console& console() override { return con; }
  void error_report(const std::string& name, int err) override {
    errors += name + ": " + platform::error_text(err) + "\n";
  }
  void out(std::string_view bytes) override { stdout_text.append(bytes); }
  // Standard output appends to stdout_text; with stdout_fails set, every
  // write to it fails with that errno; with stdout_terminal set, it is a
  // terminal.
  std::unique_ptr<file> standard_output(int* err) override {
    *err = 0;
    return std::make_unique<string_file>(stdout_text, stdout_fails,
                                         stdout_terminal);
  }

  std::map<std::string, std::string> vars;
  std::map<std::string, int> fail_open;  // path -> errno
  std::map<std::string, int> fail_temp;  // directory -> errno
  clock_reading clock{};                 // what now() gives (UTC)
  int clock_step_hundredths = 0;         // added after every reading
  int slept_ms = 0;
  recording_console con;
  std::string errors;
  std::string stdout_text;
  int stdout_fails = 0;
  bool stdout_terminal = false;

 private:
  // Writes that append to a string, for standard output.
  class string_file : public file {
   public:
    string_file(std::string& out, int fails, bool terminal)
        : out_(out), error_(fails), terminal_(terminal) {}
    std::size_t read(std::span<std::uint8_t>) override { return 0; }
    bool write(std::span<const std::uint8_t> bytes) override {
      if (error_ != 0) return false;
      out_.append(bytes.begin(), bytes.end());
      return true;
    }
    using file::write;
    bool seek(std::uint64_t) override { return false; }
    std::uint64_t tell() const override { return 0; }
    std::uint64_t size() override { return 0; }
    bool flush(bool) override { return error_ == 0; }
    bool close() override { return error_ == 0; }
    int error() const override { return error_; }
    bool is_terminal() const override { return terminal_; }

   private:
    std::string& out_;
    int error_;
    bool terminal_;
  };
};

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_TEST_SYSTEM_H_

// The seam between vornel and the operating system. Everything the program
// needs of the OS (files, locks, directory listings, the environment, the
// clock, the console) goes through `system`; posix_system is the real one.
#ifndef VORNEL_PLATFORM_SYSTEM_H_
#define VORNEL_PLATFORM_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::platform {

// An open file: raw bytes, buffered by the implementation so that
// record-sized reads and line-sized writes cost no system call each.
class file {
 public:
  virtual ~file() = default;
  // Reads up to out.size() bytes; fewer only at the end of the file or on
  // an error. 0 means nothing more can be read.
  virtual std::size_t read(std::span<std::uint8_t> out) = 0;
  // Writes all bytes or fails; a failure sticks (see error()).
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool seek(std::uint64_t offset) = 0;
  virtual std::uint64_t tell() const = 0;
  virtual std::uint64_t size() = 0;
  // Hands buffered bytes to the OS; with `durable` also waits until they
  // are on the disk.
  virtual bool flush(bool durable = false) = 0;
  // Flushes and closes; false when any write, the flush or the close failed.
  virtual bool close() = 0;
  // The errno of the first failure, 0 when none.
  virtual int error() const = 0;
  // Whether the bytes go to a terminal that a user reads.
  virtual bool is_terminal() const { return false; }

  bool write(std::string_view s) {
    return write(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
};

// Reads until `out` is full or `f` has nothing more; the count read (less
// than out.size() at the end of the file or on an error, see f.error()).
inline std::size_t read_full(file& f, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t n = f.read(out.subspan(got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

enum class open_mode {
  read,        // existing file, reading ("rb" / "rt")
  update,      // existing file, reading and writing ("r+b")
  create,      // created or truncated, writing ("wb" / "wt")
  append,      // created when missing, writing at the end ("at")
  create_new,  // created, failing when the name exists (O_EXCL)
  stream,      // an existing pipe, terminal or device, writing: neither
               // truncated nor locked, written in order without seeking
};

// What a path names, symbolic links followed.
enum class file_kind {
  missing,
  regular,
  directory,
  other,  // a pipe, a terminal, a device, a socket
};

// DOS sharing modes as advisory locks, taken without waiting.
enum class share {
  none,       // ordinary open
  shared,     // deny others write: shared lock
  exclusive,  // exclusive lock
};

// A lock held until the object is destroyed.
class held_lock {
 public:
  virtual ~held_lock() = default;
};

// Console of the program: the controlling terminal, else standard error.
class console {
 public:
  virtual ~console() = default;
  // Bytes as the program quotes them (CP437).
  virtual void write(std::string_view bytes) = 0;
  // Spinner ticks, each a character and a backspace, so that the cursor
  // ends where it began: dropped when the sink is not a terminal, and on a
  // terminal a sink may show only the last tick of those that come within
  // one write-out.
  virtual void spinner(std::string_view bytes) = 0;
  // Whether spinner bytes are shown; when not, work done only to turn the
  // spinner can be left out.
  virtual bool shows_spinner() const { return true; }
  virtual void clear_screen() = 0;
  // Waits until a key is pending, without reading it; no wait without a
  // terminal.
  virtual void wait_key() = 0;
  virtual void flush() = 0;
};

// The error of an open that found something other than a regular file
// where an input must be one (a FIFO or a device would hang the run or
// never end); not an errno value.
inline constexpr int not_regular_file = 0x10000;

// The text of an error for the error report: the system's text of an
// errno value, or that of not_regular_file.
std::string error_text(int err);

// Local calendar time of a time value, as system::local_time gives it.
using local_time_fn = std::function<std::tm(std::time_t)>;

struct clock_reading {
  std::time_t seconds = 0;
  int hundredths = 0;  // 0 to 99
};

class system {
 public:
  virtual ~system() = default;

  // Opens a POSIX path. An existing file (or, when creating, its
  // directory) is found without regard to ASCII letter case when the path
  // does not exist as written. On failure returns null and sets *err.
  virtual std::unique_ptr<file> open(const std::string& path, open_mode mode,
                                     share lock, int* err) = 0;
  virtual bool exists(const std::string& path) = 0;
  virtual file_kind kind(const std::string& path) = 0;
  // The permission bits (07777) of what a path names, symbolic links
  // followed; none when it cannot be told.
  virtual std::optional<std::uint32_t> permissions(const std::string& path) = 0;
  // Regular files of `dir` whose names do not begin with "."; empty when the
  // directory cannot be read.
  virtual std::vector<std::string> list_files(const std::string& dir) = 0;
  // Gives `from` the name `to`, failing (EEXIST) when `to` exists.
  // Returns 0 or an errno value.
  virtual int rename_noreplace(const std::string& from,
                               const std::string& to) = 0;
  virtual int remove(const std::string& path) = 0;
  // Creates the directory `path` as written, with mode 0700 (before the
  // umask). Returns 0 or an errno value; EEXIST when the name exists.
  virtual int make_directory(const std::string& path) = 0;
  // A new temporary file in the directory `dir`, which link_temp names once
  // it is complete. Where the file system allows it, it has no name at all
  // until then (O_TMPFILE); elsewhere its name is unique to the process and
  // matches neither "*.MSG" nor "*.PKT". Either way a temporary closed
  // without a name leaves nothing behind, so a killed run leaves nothing
  // that stands in the way of later runs. Null, *err set, when none can be
  // made.
  virtual std::unique_ptr<file> create_temp(const std::string& dir,
                                            int* err) = 0;
  // Gives the temporary `temp` (of create_temp) the name `path`, failing
  // with EEXIST when that name exists, also in another letter case; the
  // temporary then stays for another name. Returns 0 or an errno value.
  virtual int link_temp(file& temp, const std::string& path) = 0;
  // Takes an exclusive lock on the directory `dir` that every vornel
  // process of the system takes the same way (flock), waiting at most
  // about `wait_ms` for another holder. Null when it cannot be had.
  virtual std::unique_ptr<held_lock> lock_directory(const std::string& dir,
                                                    int wait_ms) = 0;

  virtual std::optional<std::string> env(const std::string& name) const = 0;

  virtual clock_reading now() = 0;
  virtual std::tm local_time(std::time_t t) = 0;
  virtual std::time_t make_time(const std::tm& t) = 0;
  // Waits about `ms` milliseconds.
  virtual void sleep_ms(int ms) = 0;

  virtual platform::console& console() = 0;
  // "name: <error_text(err)>\n" on standard error, as perror writes it;
  // console output buffered so far goes out first.
  virtual void error_report(const std::string& name, int err) = 0;
  // Standard output (only for --version and the like).
  virtual void out(std::string_view bytes) = 0;
  // Standard output as a file written in order (open_mode::stream), for a
  // report written there; closing it leaves standard output open. Null
  // with *err set when it cannot be had.
  virtual std::unique_ptr<file> standard_output(int* err) = 0;
};

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_SYSTEM_H_

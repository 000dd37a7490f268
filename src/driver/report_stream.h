// Report targets that are no regular file: standard output (-f-) and an
// existing pipe, terminal or device (-f/dev/stdout, -f/tmp/fifo). They are
// written as the text comes, never truncated, locked, seeked or read back;
// the text written is kept, so that it can still be posted.
#ifndef VORNEL_DRIVER_REPORT_STREAM_H_
#define VORNEL_DRIVER_REPORT_STREAM_H_

#include <memory>
#include <string>

#include "platform/console_sink.h"
#include "platform/system.h"

namespace vornel {

enum class report_target {
  file,             // a regular file, or a name that does not exist yet
  standard_output,  // "-"
  stream,           // an existing file that is not regular
};

inline constexpr char standard_output_name[] = "-";
inline constexpr char writing_format[] = "\n\rwriting %s ";

// Where the resolved report file name (without "+") leads.
report_target report_target_of(platform::system& sys, const std::string& name);

// The name as the console tells it: "standard output" for "-".
std::string report_display_name(const std::string& name);

// Opens a standard_output or stream target and writes "\n\rwriting %s " on
// the console. On failure writes the system error report for the name, on
// a line of its own, and returns null. When the target is a terminal and
// `cp437_text` says the report is CP437 text, it is shown as the console
// shows text (terminal_text_file, in the locale's character set); a pipe,
// a file or a device gets the bytes as they are.
std::unique_ptr<platform::file> open_report_stream(platform::system& sys,
                                                   const std::string& name,
                                                   report_target target,
                                                   bool cp437_text);

// A CP437 text report on its way to a terminal: bytes from 0x80 up in the
// terminal's character set (UTF-8, or ASCII look-alikes; CP437 as it is),
// and CR LF as LF. Only what reaches the terminal changes: a copying_file
// above it still keeps the report's own bytes for posting. tell() counts
// the report's bytes.
class terminal_text_file : public platform::file {
 public:
  terminal_text_file(std::unique_ptr<platform::file> target,
                     platform::console_charset charset)
      : target_(std::move(target)), charset_(charset) {}

  std::size_t read(std::span<std::uint8_t>) override { return 0; }
  bool write(std::span<const std::uint8_t> bytes) override;
  using platform::file::write;
  bool seek(std::uint64_t) override { return false; }
  std::uint64_t tell() const override { return written_; }
  std::uint64_t size() override { return written_; }
  bool flush(bool durable) override { return target_->flush(durable); }
  // A CR held back at the end (it might have begun a CR LF) goes out first.
  bool close() override;
  int error() const override { return target_->error(); }
  bool is_terminal() const override { return true; }

 private:
  void append_shown(std::string_view run);

  std::unique_ptr<platform::file> target_;
  platform::console_charset charset_;
  std::string shown_;
  std::uint64_t written_ = 0;
  bool pending_cr_ = false;
};

// Writes through to `target` and appends every byte written to `copy`.
class copying_file : public platform::file {
 public:
  copying_file(platform::file& target, std::string& copy)
      : target_(target), copy_(copy) {}

  std::size_t read(std::span<std::uint8_t> out) override {
    return target_.read(out);
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    if (!target_.write(bytes)) return false;
    copy_.append(bytes.begin(), bytes.end());
    return true;
  }
  using platform::file::write;
  bool seek(std::uint64_t offset) override { return target_.seek(offset); }
  std::uint64_t tell() const override { return target_.tell(); }
  std::uint64_t size() override { return target_.size(); }
  bool flush(bool durable) override { return target_.flush(durable); }
  bool close() override { return target_.close(); }
  int error() const override { return target_.error(); }

 private:
  platform::file& target_;
  std::string& copy_;
};

}  // namespace vornel

#endif  // VORNEL_DRIVER_REPORT_STREAM_H_

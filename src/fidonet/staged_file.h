// A message or packet file written under a temporary name in its final
// directory and given its final name only when complete, with a rename
// that never replaces an existing file.
#ifndef VORNEL_FIDONET_STAGED_FILE_H_
#define VORNEL_FIDONET_STAGED_FILE_H_

#include <memory>
#include <string>

#include "platform/system.h"

namespace vornel {

// The console text when a message or packet file cannot be written: the
// path and the system's text for the error.
inline constexpr char unable_to_write_format[] = "\n\runable to write %s: %s";

// unable_to_write_format for `path` and the errno value `err`.
std::string unable_to_write_text(const std::string& path, int err);

class staged_file {
 public:
  // Creates a new temporary file "vnNNNNNN.tmp" in `dir` (a name that
  // matches neither "*.MSG" nor "*.PKT"). Null when none can be created,
  // with the errno value in *err.
  static std::unique_ptr<staged_file> create(platform::system& sys,
                                             const std::string& dir,
                                             int* err = nullptr);
  ~staged_file();  // removes the temporary when it was not published
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;

  platform::file& out() { return *file_; }
  const std::string& temp_path() const { return temp_path_; }

  // Flushes the file to the disk and closes it. False (and the temporary
  // removed) when any write, the flush or the close failed; error() then
  // tells why.
  bool finish();
  // The errno value of the failure finish() found, 0 when none.
  int error() const { return error_; }
  // Gives the finished file the name `path`. Returns 0, EEXIST when that
  // name exists (the temporary stays, for another name), or another errno
  // (the temporary removed).
  int publish(const std::string& path);
  // Removes the temporary file.
  void discard();

 private:
  staged_file(platform::system& sys, std::unique_ptr<platform::file> f,
              std::string temp_path)
      : sys_(sys), file_(std::move(f)), temp_path_(std::move(temp_path)) {}

  platform::system& sys_;
  std::unique_ptr<platform::file> file_;
  std::string temp_path_;
  bool closed_ = false;
  bool gone_ = false;  // published or removed
  int error_ = 0;
};

}  // namespace vornel

#endif  // VORNEL_FIDONET_STAGED_FILE_H_

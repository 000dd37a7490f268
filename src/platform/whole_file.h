// Files that are whole or not there, over POSIX descriptors:
// - temporaries that have no name until they are complete (O_TMPFILE, else
//   a name unique to the process), for messages, packets and reports;
// - a report that replaces the file of its name only once it is completely
//   written (a temporary in the same directory, renamed over it);
// - a report appended to a file, cut back to the file's old length when a
//   write fails.
#ifndef VORNEL_PLATFORM_WHOLE_FILE_H_
#define VORNEL_PLATFORM_WHOLE_FILE_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/system.h"

namespace vornel::platform {

// A new temporary in the directory `real_dir` (a path as it is on disk):
// without a name where the file system allows it and `unnamed` is set,
// else named "vn<pid>-<n>.tmp", created exclusively. Null, *err set, when
// none can be made.
std::unique_ptr<file> create_posix_temp(const std::string& real_dir, int* err,
                                        bool unnamed = true);

// Gives a temporary of create_posix_temp the name `real_path`, failing with
// EEXIST when it exists. 0 or an errno value; EINVAL for another file.
int link_posix_temp(file& temp, const std::string& real_path);

// Takes the exclusive lock of a writer on a descriptor: 0 or an errno value.
using lock_taker = std::function<int(int fd)>;

// For open() in create and append mode: when `real_path` is a regular file,
// a symlink to one, or missing, opens it as a file that is whole or not
// there (the lock, when given, taken on the existing file), sets `handled`
// and returns the file (null with *err on failure). Otherwise (a FIFO, a
// device, a dangling symlink) leaves `handled` false. close() is where a
// replacing file takes the place of the old one; a file destroyed without
// close() is discarded or cut back.
std::unique_ptr<file> open_whole_file(const std::string& real_path,
                                      open_mode mode, const lock_taker* lock,
                                      int* err, bool& handled);

// open_mode::publish: a new file, written into a temporary in the
// directory of `real_path` and renamed over it at close() when complete,
// with the mode 0644 whatever the umask. A file destroyed without close()
// is discarded. Null with *err when no temporary can be made.
std::unique_ptr<file> open_published_file(const std::string& real_path,
                                          int* err);

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_WHOLE_FILE_H_

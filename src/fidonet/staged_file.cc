#include "fidonet/staged_file.h"

#include <cerrno>
#include <cstring>

#include "platform/format.h"

namespace vornel {

std::string unable_to_write_text(const std::string& path, int err) {
  return string_format(unable_to_write_format, path.c_str(),
                       std::strerror(err != 0 ? err : EIO));
}

std::unique_ptr<staged_file> staged_file::create(platform::system& sys,
                                                 const std::string& dir,
                                                 int* err_out) {
  int err = 0;
  std::unique_ptr<platform::file> f = sys.create_temp(dir, &err);
  if (!f) {
    if (err_out != nullptr) *err_out = err != 0 ? err : EIO;
    return nullptr;
  }
  return std::unique_ptr<staged_file>(new staged_file(sys, std::move(f)));
}

staged_file::~staged_file() { discard(); }

bool staged_file::finish() {
  if (gone_) return false;
  if (finished_) return true;
  if (!file_->flush(true)) {
    error_ = file_->error() != 0 ? file_->error() : EIO;
    discard();
    return false;
  }
  finished_ = true;
  return true;
}

int staged_file::publish(const std::string& path) {
  if (gone_ || !finish()) return error_ != 0 ? error_ : EIO;
  int err = sys_.link_temp(*file_, path);
  if (err == 0) {
    // Named, and on the disk since finish(): what close() says changes
    // nothing.
    gone_ = true;
    file_->close();
  } else if (err != EEXIST) {
    error_ = err;
    discard();
  }
  return err;
}

void staged_file::discard() {
  if (gone_) return;
  file_->close();
  gone_ = true;
}

}  // namespace vornel

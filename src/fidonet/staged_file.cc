#include "fidonet/staged_file.h"

#include <cerrno>

namespace vornel {

std::unique_ptr<staged_file> staged_file::create(platform::system& sys,
                                                 const std::string& dir) {
  int err = 0;
  std::unique_ptr<platform::file> f = sys.create_temp(dir, &err);
  if (!f) return nullptr;
  return std::unique_ptr<staged_file>(new staged_file(sys, std::move(f)));
}

staged_file::~staged_file() { discard(); }

bool staged_file::finish() {
  if (gone_) return false;
  if (finished_) return true;
  if (!file_->flush(true)) {
    discard();
    return false;
  }
  finished_ = true;
  return true;
}

int staged_file::publish(const std::string& path) {
  if (gone_ || !finish()) return EIO;
  int err = sys_.link_temp(*file_, path);
  if (err == 0) {
    gone_ = true;
    if (!file_->close()) return EIO;  // named already: nothing to undo
  } else if (err != EEXIST) {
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

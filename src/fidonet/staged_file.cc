/*
 * Carries a file from temporary name to final name: create() opens it, the caller writes through
 * out(), finish() closes it and publish() renames it. publish() does not look at closed_, so
 * finish() has to succeed first. closed_ and gone_ record how far this got, which lets discard()
 * run from the failure paths and again from the destructor without removing twice.
 */
#include "fidonet/staged_file.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/format.h"

namespace vornel {
namespace {

constexpr char temp_name_format[] = "vn%06u.tmp";
constexpr unsigned temp_name_tries = 1000;

}  // namespace

std::string unable_to_write_text(const std::string& path, int err) {
  return string_format(unable_to_write_format, path.c_str(),
                       std::strerror(err != 0 ? err : EIO));
}

std::unique_ptr<staged_file> staged_file::create(platform::system& sys,
                                                 const std::string& dir,
                                                 int* err_out) {
  // Numbers taken by other runs (or left by a run that was killed) are
  // skipped: the open fails when the name exists.
  for (unsigned i = 0; i < temp_name_tries; ++i) {
    std::string path =
        platform::join_path(dir, string_format(temp_name_format, i));
    int err = 0;
    std::unique_ptr<platform::file> f = sys.open(
        path, platform::open_mode::create_new, platform::share::none, &err);
    if (f)
      return std::unique_ptr<staged_file>(
          new staged_file(sys, std::move(f), std::move(path)));
    // Only a taken name moves on to the next number, as from vn000000.tmp to vn000001.tmp.
    if (err != EEXIST) {
      if (err_out != nullptr) *err_out = err;
      return nullptr;
    }
  }
  if (err_out != nullptr) *err_out = EEXIST;
  return nullptr;
}

staged_file::~staged_file() { discard(); }

bool staged_file::finish() {
  if (closed_) return !gone_;
  bool ok = file_->flush(true);
  // close() stands first so that it runs even after a failed flush.
  ok = file_->close() && ok;
  closed_ = true;
  if (!ok) {
    error_ = file_->error() != 0 ? file_->error() : EIO;
    discard();
  }
  return ok;
}

int staged_file::publish(const std::string& path) {
  int err = sys_.rename_noreplace(temp_path_, path);
  if (err == 0) {
    // Stops the destructor from removing temp_path_, a name that is no longer this object's.
    gone_ = true;
  } else if (err != EEXIST) {
    discard();
  }
  return err;
}

void staged_file::discard() {
  if (gone_) return;
  if (!closed_) {
    file_->close();
    closed_ = true;
  }
  sys_.remove(temp_path_);
  gone_ = true;
}

}  // namespace vornel

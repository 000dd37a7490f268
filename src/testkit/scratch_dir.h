// A fresh directory under $TMPDIR (else /tmp) for tests of real files,
// removed with everything in it at destruction. It throws when no
// directory can be made, so that no path ever falls back to the root.
#ifndef VORNEL_TESTKIT_SCRATCH_DIR_H_
#define VORNEL_TESTKIT_SCRATCH_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::testkit {

class scratch_dir {
 public:
  scratch_dir() : scratch_dir(default_base()) {}
  // A fresh directory in `base`.
  explicit scratch_dir(const std::string& base) {
    std::string pattern = base + "/vornel-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string path(std::string_view name) const {
    return path_ + "/" + std::string(name);
  }
  std::string operator/(std::string_view name) const { return path(name); }

  // Creates or replaces the file `name` with `bytes`.
  void write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path(name));
  }
  // The bytes of the file `name`; empty when it cannot be read.
  std::string read(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool has(std::string_view name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(path(name)));
  }
  void make_dir(std::string_view name) const {
    std::filesystem::create_directories(path(name));
  }

 private:
  static std::string default_base() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
  }

  std::string path_;
};

}  // namespace vornel::testkit

#endif  // VORNEL_TESTKIT_SCRATCH_DIR_H_

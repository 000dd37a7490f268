// A system for in-process fuzzing: real files, but only inside one scratch
// directory made at start-up, which also stands for the current directory
// (relative paths are taken from it; the process never changes directory,
// so the fuzzer's own relative paths keep working). Every open, listing, rename
// or removal of a path outside it fails with EACCES and is counted, so a run
// driven by arbitrary bytes can neither touch nor read the rest of the machine.
// The environment, the clock and the console are fixed as in test_system.
#ifndef VORNEL_FUZZ_SANDBOX_H_
#define VORNEL_FUZZ_SANDBOX_H_

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "testkit/test_system.h"

namespace vornel::fuzzing {

class sandbox_system : public testkit::test_system {
 public:
  sandbox_system() {
    // In memory when it can be: the writers flush messages to the disk.
    const char* base = std::getenv("TMPDIR");
    std::string dir = base != nullptr && *base != '\0' ? base : "/tmp";
    if ((base == nullptr || *base == '\0') &&
        std::filesystem::is_directory("/dev/shm") &&
        access("/dev/shm", W_OK) == 0)
      dir = "/dev/shm";
    std::string pattern = dir + "/vornel-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = std::filesystem::canonical(pattern).string();
    root_for_exit() = root_;
    std::atexit(remove_root);
  }

  const std::string& root() const { return root_; }
  std::string path(std::string_view name) const {
    return root_ + "/" + std::string(name);
  }

  // Empties the scratch directory and the recorded output.
  void reset() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root_, ec))
      std::filesystem::remove_all(e.path(), ec);
    con.text.clear();
    con.spinner_calls = 0;
    errors.clear();
    stdout_text.clear();
    slept_ms = 0;
    refused = 0;
  }

  void write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // `p` with a relative path taken from the scratch directory.
  std::string at(const std::string& p) const {
    if (p.empty() || p[0] == '/') return p;
    return root_ + "/" + p;
  }

  // Whether `p` (absolute, or relative to the scratch directory) names the
  // scratch directory or a path in it.
  bool inside(const std::string& p) const {
    if (p.empty()) return true;  // fails on its own (ENOENT)
    std::filesystem::path full = std::filesystem::path(p).is_absolute()
                                     ? std::filesystem::path(p)
                                     : std::filesystem::path(root_) / p;
    std::string norm = full.lexically_normal().string();
    return norm == root_ || norm == root_ + "/" ||
           norm.compare(0, root_.size() + 1, root_ + "/") == 0;
  }

  std::unique_ptr<platform::file> open(const std::string& p,
                                       platform::open_mode mode,
                                       platform::share lock,
                                       int* err) override {
    if (!inside(p) ||
        (mode != platform::open_mode::read && !may_write(relative(p), mode))) {
      ++refused;
      *err = EACCES;
      return nullptr;
    }
    return testkit::test_system::open(at(p), mode, lock, err);
  }
  bool exists(const std::string& p) override {
    if (!inside(p)) {
      ++refused;
      return false;
    }
    return testkit::test_system::exists(at(p));
  }
  platform::file_kind kind(const std::string& p) override {
    if (!inside(p)) {
      ++refused;
      return platform::file_kind::missing;
    }
    return testkit::test_system::kind(at(p));
  }
  std::optional<std::uint32_t> permissions(const std::string& p) override {
    if (!inside(p)) {
      ++refused;
      return std::nullopt;
    }
    return testkit::test_system::permissions(at(p));
  }
  std::vector<std::string> list_files(const std::string& dir) override {
    if (!inside(dir)) {
      ++refused;
      return {};
    }
    return testkit::test_system::list_files(at(dir));
  }
  int rename_noreplace(const std::string& from,
                       const std::string& to) override {
    if (!inside(from) || !inside(to) ||
        protected_names.count(relative(from)) != 0 ||
        protected_names.count(relative(to)) != 0) {
      ++refused;
      return EACCES;
    }
    return testkit::test_system::rename_noreplace(at(from), at(to));
  }
  std::unique_ptr<platform::file> create_temp(const std::string& dir,
                                              int* err) override {
    if (!inside(dir)) {
      ++refused;
      *err = EACCES;
      return nullptr;
    }
    return testkit::test_system::create_temp(at(dir), err);
  }
  int link_temp(platform::file& temp, const std::string& p) override {
    if (!inside(p) || protected_names.count(relative(p)) != 0) {
      ++refused;
      return EACCES;
    }
    return testkit::test_system::link_temp(temp, at(p));
  }
  int remove(const std::string& p) override {
    if (!inside(p) || protected_names.count(relative(p)) != 0) {
      ++refused;
      return EACCES;
    }
    return testkit::test_system::remove(at(p));
  }
  int make_directory(const std::string& p) override {
    if (!inside(p) || protected_names.count(relative(p)) != 0) {
      ++refused;
      return EACCES;
    }
    return testkit::test_system::make_directory(at(p));
  }

  // The path relative to the scratch directory, in lower case (the lookup
  // of names is blind to letter case).
  std::string relative(const std::string& p) const {
    std::filesystem::path full = std::filesystem::path(p).is_absolute()
                                     ? std::filesystem::path(p)
                                     : std::filesystem::path(root_) / p;
    std::string rel = full.lexically_normal()
                          .lexically_relative(root_)
                          .lexically_normal()
                          .string();
    for (char& c : rel)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!rel.empty() && rel.back() == '/') rel.pop_back();
    return rel;
  }

  // Whether a write open of `rel` (see relative()) is allowed: files in
  // protected_names are read-only, except those in update_names for
  // update; in staged_dirs only new files (create_new) may be made.
  bool may_write(const std::string& rel, platform::open_mode mode) const {
    if (protected_names.count(rel) != 0)
      return mode == platform::open_mode::update &&
             update_names.count(rel) != 0;
    std::string dir = std::filesystem::path(rel).parent_path().string();
    if (staged_dirs.count(dir) != 0)
      return mode == platform::open_mode::create_new;
    return true;
  }

  std::set<std::string> protected_names;  // relative, lower case
  std::set<std::string> update_names;     // of those, open for update
  std::set<std::string> staged_dirs;      // relative, lower case
  int refused = 0;                        // operations refused since reset()

 private:
  // Outlives every static destructor, for the exit handler.
  static std::string& root_for_exit() {
    static std::string* r = new std::string;
    return *r;
  }
  static void remove_root() {
    std::error_code ec;
    if (!root_for_exit().empty())
      std::filesystem::remove_all(root_for_exit(), ec);
  }

  std::string root_;
};

// Splits `data` at every `marker` into at most `max_parts` parts (the
// last part keeps any further markers).
inline std::vector<std::string_view> split_sections(std::string_view data,
                                                    std::string_view marker,
                                                    std::size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    std::size_t at = data.find(marker);
    if (at == std::string_view::npos) break;
    parts.push_back(data.substr(0, at));
    data.remove_prefix(at + marker.size());
  }
  parts.push_back(data);
  parts.resize(max_parts);
  return parts;
}

}  // namespace vornel::fuzzing

#endif  // VORNEL_FUZZ_SANDBOX_H_

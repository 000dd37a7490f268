// A system held wholly in memory, for fast in-process fuzzing of whole
// runs: files and directories in maps under one scratch root, which also
// stands for the current directory; names looked up without regard to
// ASCII letter case, as on the real system; no locks (one process). Every
// operation outside the root fails with EACCES and is counted, and so do
// writes that the harness forbids (see may_write). The environment, the
// clock and the console are fixed as in test_system.
#ifndef VORNEL_FUZZ_MEMORY_SYSTEM_H_
#define VORNEL_FUZZ_MEMORY_SYSTEM_H_

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "testkit/recording_console.h"

namespace vornel::fuzzing {

// Serves file operations from two maps, files_ and dirs_, whose keys are the normal lower-case
// paths made by key(). An operation on a path turns it into a key, checks it with inside() and,
// for changes, against the harness's name sets, and only then looks at the maps. Open files are
// memory_file objects that share their bytes with the map entry, so they outlive a rename or a
// removal. The harness fills the public fields and plants files with write() before a run, then
// reads the results from read(), errors, stdout_text and refused.
class memory_system : public platform::system {
 public:
  using bytes = std::vector<std::uint8_t>;

  memory_system() { reset(); }

  const std::string& root() const { return root_; }
  std::string path(std::string_view name) const {
    return root_ + "/" + std::string(name);
  }

  // Empties the root and the recorded output, and gives back their
  // memory, so that a run that ends with reset() frees all it allocated
  // (libFuzzer looks for leaks only where that does not hold).
  void reset() {
    // The name sets, vars, clock and clock_step_hundredths are left as they are, so the harness
    // must set those itself between runs. The root goes back into dirs_ at once, because
    // parent_error() needs it there before a file can be created at the top level.
    files_.clear();
    dirs_.clear();
    dirs_.insert(root_key_);
    // Swapping with a temporary frees the buffer, whereas clear() may keep the capacity.
    std::string().swap(con.text);
    con.spinner_calls = 0;
    std::string().swap(errors);
    std::string().swap(stdout_text);
    slept_ms = 0;
    refused = 0;
  }

  // Skips the checks of open(), so the harness can plant protected files. The entry gets a new
  // byte vector, and a file opened earlier keeps the old one.
  void write(std::string_view name, std::string_view text) {
    auto data = std::make_shared<bytes>(text.size());
    if (!text.empty()) std::memcpy(data->data(), text.data(), text.size());
    files_[key(path(name))] = {std::string(name), std::move(data)};
  }
  // A missing file and an empty one both give an empty string; has() tells them apart.
  std::string read(std::string_view name) const {
    auto it = files_.find(key(path(name)));
    if (it == files_.end()) return {};
    return std::string(reinterpret_cast<const char*>(it->second.data->data()),
                       it->second.data->size());
  }
  bool has(std::string_view name) const {
    return files_.count(key(path(name))) != 0;
  }
  void make_dir(std::string_view name) { dirs_.insert(key(path(name))); }

  // -- platform::system --------------------------------------------------

  std::unique_ptr<platform::file> open(const std::string& p,
                                       platform::open_mode mode,
                                       platform::share, int* err) override {
    // Refusal comes before any lookup, so a forbidden write is counted even when the file does not
    // exist.
    const std::string k = key(p);
    if (!inside(k) ||
        (mode != platform::open_mode::read && !may_write(k, mode)))
      return refuse(err);
    if (dirs_.count(k) != 0) return fail(err, EISDIR);
    auto it = files_.find(k);
    switch (mode) {
      case platform::open_mode::read:
      case platform::open_mode::update:
        if (it == files_.end()) return fail(err, ENOENT);
        return make_file(it->second.data, false);
      case platform::open_mode::create: {
        if (int e = parent_error(k); e != 0) return fail(err, e);
        // Whole or not there: the new bytes take the old ones' place when
        // the file is closed without an error.
        auto data = std::make_shared<bytes>();
        // The closure holds this, so the system must outlive the open file. Until close the new
        // bytes are reachable only through the handle, and readers of the old file keep its old
        // bytes afterwards.
        auto f = make_file(data, false);
        f->on_close = [this, k, name = base_name(p), data] {
          files_[k] = {name, data};
        };
        return f;
      }
      // Unlike create, a missing file gets its entry at once here, and so it does in create_new:
      // it is visible while still empty and stays even if the handle is never closed.
      case platform::open_mode::append:
        if (it == files_.end()) {
          if (int e = parent_error(k); e != 0) return fail(err, e);
          it = files_.emplace(k, node{base_name(p), std::make_shared<bytes>()})
                   .first;
        }
        return make_file(it->second.data, true);
      case platform::open_mode::create_new:
        if (it != files_.end()) return fail(err, EEXIST);
        if (int e = parent_error(k); e != 0) return fail(err, e);
        it = files_.emplace(k, node{base_name(p), std::make_shared<bytes>()})
                 .first;
        return make_file(it->second.data, false);
      default:  // no pipes or devices here
        return fail(err, EINVAL);
    }
  }
  bool exists(const std::string& p) override {
    const std::string k = key(p);
    if (!inside(k)) {
      ++refused;
      return false;
    }
    return files_.count(k) != 0 || dirs_.count(k) != 0;
  }
  std::vector<std::string> list_files(const std::string& dir) override {
    const std::string k = key(dir);
    if (!inside(k)) {
      ++refused;
      return {};
    }
    std::vector<std::string> names;
    // The slash keeps "area" from matching "areas/x". Keys are sorted, so all entries below the
    // directory lie in one run from lower_bound, and a further slash marks those in
    // subdirectories.
    const std::string prefix = k + "/";
    for (auto it = files_.lower_bound(prefix);
         it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
      if (it->first.find('/', prefix.size()) != std::string::npos) continue;
      if (it->second.name.empty() || it->second.name[0] == '.') continue;
      names.push_back(it->second.name);
    }
    // The map is ordered by lower-case key but the result by stored name, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
  }
  int rename_noreplace(const std::string& from,
                       const std::string& to) override {
    const std::string a = key(from), b = key(to);
    if (!inside(a) || !inside(b) || protected_names.count(relative(a)) != 0 ||
        protected_names.count(relative(b)) != 0)
      return refuse();
    auto it = files_.find(a);
    if (it == files_.end()) return ENOENT;
    // A rename that changes only letter case also ends here, since both names have the same key.
    if (files_.count(b) != 0 || dirs_.count(b) != 0) return EEXIST;
    if (int e = parent_error(b); e != 0) return e;
    // Taken before the erase, which invalidates the iterator. The bytes are shared, not copied, so
    // open handles go on working on the renamed file.
    node moved{base_name(to), it->second.data};
    files_.erase(it);
    files_[b] = moved;
    return 0;
  }
  // Removes files only; a directory gives ENOENT.
  int remove(const std::string& p) override {
    const std::string k = key(p);
    if (!inside(k) || protected_names.count(relative(k)) != 0) return refuse();
    return files_.erase(k) != 0 ? 0 : ENOENT;
  }
  int make_directory(const std::string& p) override {
    const std::string k = key(p);
    if (!inside(k)) return refuse();
    if (dirs_.count(k) != 0 || files_.count(k) != 0) return EEXIST;
    if (int e = parent_error(k); e != 0) return e;
    dirs_.insert(k);
    return 0;
  }
  std::unique_ptr<platform::file> create_temp(const std::string& dir,
                                              int* err) override {
    const std::string k = key(dir);
    if (!inside(k)) return refuse(err);
    if (dirs_.count(k) == 0)
      return fail(err, files_.count(k) != 0 ? ENOTDIR : ENOENT);
    // The temporary has no entry in files_, so exists() and list_files() do not see it, and it
    // vanishes with its handle unless link_temp() names it. Neither function consults staged_dirs,
    // which is how files can still be made there.
    auto f = make_file(std::make_shared<bytes>(), false);
    f->temp = true;
    return f;
  }
  int link_temp(platform::file& temp, const std::string& p) override {
    const std::string k = key(p);
    auto* f = dynamic_cast<memory_file*>(&temp);
    if (!inside(k) || protected_names.count(relative(k)) != 0) return refuse();
    // The cast gives null for a file of another class, and a temporary can be linked only once.
    if (f == nullptr || !f->temp || f->linked) return EINVAL;
    if (files_.count(k) != 0 || dirs_.count(k) != 0) return EEXIST;
    if (int e = parent_error(k); e != 0) return e;
    // Name and handle share the bytes, so later writes through the handle show up in the named
    // file.
    files_[k] = {base_name(p), f->data};
    f->linked = true;
    return 0;
  }
  platform::file_kind kind(const std::string& p) override {
    const std::string k = key(p);
    if (!inside(k)) {
      ++refused;
      return platform::file_kind::missing;
    }
    if (files_.count(k) != 0) return platform::file_kind::regular;
    if (dirs_.count(k) != 0) return platform::file_kind::directory;
    return platform::file_kind::missing;
  }
  std::optional<std::uint32_t> permissions(const std::string& p) override {
    const std::string k = key(p);
    if (!inside(k)) {
      ++refused;
      return std::nullopt;
    }
    if (files_.count(k) != 0) return 0600;
    if (dirs_.count(k) != 0) return 0700;
    return std::nullopt;
  }
  // Written into stdout_text when closed.
  std::unique_ptr<platform::file> standard_output(int*) override {
    auto data = std::make_shared<bytes>();
    auto f = make_file(data, true);
    // The text arrives at close, while out() appends at once, so the order in stdout_text follows
    // the closing.
    f->on_close = [this, data] {
      stdout_text.append(reinterpret_cast<const char*>(data->data()),
                         data->size());
    };
    return f;
  }
  std::unique_ptr<platform::held_lock> lock_directory(const std::string&,
                                                      int) override {
    return std::make_unique<platform::held_lock>();
  }

  std::optional<std::string> env(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  // Returns the present reading, then advances the clock for the next call. With 90 hundredths and
  // a step of 25, the sum 115 becomes one more second and 15 hundredths. With a step of 0 time
  // stands still.
  platform::clock_reading now() override {
    platform::clock_reading r = clock;
    clock.hundredths += clock_step_hundredths;
    clock.seconds += clock.hundredths / 100;
    clock.hundredths %= 100;
    return r;
  }
  std::tm local_time(std::time_t t) override {  // UTC
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
  }
  std::time_t make_time(const std::tm& t) override {
    // timegm normalizes its argument in place, so it works on a copy.
    std::tm copy = t;
    return timegm(&copy);
  }
  // Only adds up the time asked for; the clock does not move.
  void sleep_ms(int ms) override { slept_ms += ms; }
  platform::console& console() override { return con; }
  void error_report(const std::string& name, int err) override {
    errors += name + ": " + platform::error_text(err) + "\n";
  }
  void out(std::string_view b) override { stdout_text.append(b); }

  std::map<std::string, std::string> vars;
  platform::clock_reading clock{};
  int clock_step_hundredths = 0;
  int slept_ms = 0;
  testkit::recording_console con;
  std::string errors;
  std::string stdout_text;

  // Relative to the root, in lower case: IMAIL's files and the option
  // file are read-only (imail.ar may be opened for update); in the
  // staged directories only the writers' temporaries may be made.
  std::set<std::string> protected_names;
  // Consulted only for names that are in protected_names as well; an entry here alone changes
  // nothing.
  std::set<std::string> update_names;
  // Compared with the direct parent of a file, so subdirectories need entries of their own; an
  // empty string stands for the root.
  std::set<std::string> staged_dirs;
  int refused = 0;  // operations refused since reset()

 private:
  struct node {
    std::string name;  // as it was created
    std::shared_ptr<bytes> data;
  };

  class memory_file : public platform::file {
   public:
    memory_file(std::shared_ptr<bytes> d, bool append)
        : data(std::move(d)), append_(append) {
      if (append_) pos_ = data->size();
    }
    ~memory_file() override = default;  // never closed: nothing published

    std::size_t read(std::span<std::uint8_t> out) override {
      if (closed_ || pos_ >= data->size()) return 0;
      std::size_t n = std::min(out.size(), data->size() - pos_);
      std::memcpy(out.data(), data->data() + pos_, n);
      pos_ += n;
      return n;
    }
    bool write(std::span<const std::uint8_t> in) override {
      // An error is sticky: once set, every later write, flush and close reports failure.
      if (error_ != 0) return false;
      if (closed_) {
        error_ = EBADF;
        return false;
      }
      // Moves to the current end before each write, so appends through other handles are not
      // overwritten and an earlier seek has no effect.
      if (append_) pos_ = data->size();
      // A seek past the end leaves a gap that resize fills with zeros: with 10 bytes, position 15
      // and 4 bytes to write, the size becomes 19 and bytes 10 to 14 are zero.
      if (pos_ + in.size() > data->size()) data->resize(pos_ + in.size());
      if (!in.empty()) std::memcpy(data->data() + pos_, in.data(), in.size());
      pos_ += in.size();
      return true;
    }
    using platform::file::write;
    bool seek(std::uint64_t offset) override {
      pos_ = static_cast<std::size_t>(offset);
      return true;
    }
    std::uint64_t tell() const override { return pos_; }
    std::uint64_t size() override { return data->size(); }
    bool flush(bool) override { return error_ == 0; }
    bool close() override {
      if (closed_) {
        if (error_ == 0) error_ = EBADF;
        return false;
      }
      closed_ = true;
      // The hook runs at most once and only without an earlier error, so a failed write is not
      // published. A second close fails with EBADF.
      if (error_ == 0 && on_close) on_close();
      return error_ == 0;
    }
    int error() const override { return error_; }
    // The shared bytes stand for the file: one inode per file.
    identity id() override {
      // Handles on the same bytes give the same identity; a file replaced through create gets a
      // new one.
      return {1, static_cast<std::uint64_t>(
                     reinterpret_cast<std::uintptr_t>(data.get()))};
    }

    std::shared_ptr<bytes> data;
    std::function<void()> on_close;
    bool temp = false;
    bool linked = false;

   private:
    bool append_;
    std::size_t pos_ = 0;
    bool closed_ = false;
    int error_ = 0;
  };

  // Returns the concrete type so that callers can set on_close and temp.
  std::unique_ptr<memory_file> make_file(std::shared_ptr<bytes> data,
                                         bool append) {
    return std::make_unique<memory_file>(std::move(data), append);
  }
  std::unique_ptr<platform::file> fail(int* err, int e) {
    if (err != nullptr) *err = e;
    return nullptr;
  }
  std::unique_ptr<platform::file> refuse(int* err) {
    ++refused;
    return fail(err, EACCES);
  }
  int refuse() {
    ++refused;
    return EACCES;
  }

  // The normal absolute form of `p` in lower case; a relative path is
  // taken from the root.
  std::string key(const std::string& p) const {
    std::string full = !p.empty() && p[0] == '/' ? p : root_ + "/" + p;
    // Most paths are normal already: only the letters change.
    bool plain = full.find("/.") == std::string::npos &&
                 full.find("//") == std::string::npos && full.back() != '/';
    if (plain) {
      for (char& c : full)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return full;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
      std::size_t end = full.find('/', i);
      if (end == std::string::npos) end = full.size();
      std::string part = full.substr(i, end - i);
      // Resolved before inside() looks at the key, so "../x" becomes "/x" and is refused, while
      // "Sub//../IMAIL.AR" becomes "/vornel-fuzz/imail.ar".
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        for (char& c : part)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        parts.push_back(part);
      }
      i = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
  }
  static std::string base_name(const std::string& p) {
    std::size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  }
  bool inside(const std::string& k) const {
    // Comparing with the slash included keeps a sibling such as "/vornel-fuzz2" out.
    return k == root_key_ ||
           k.compare(0, root_key_.size() + 1, root_key_ + "/") == 0;
  }
  std::string relative(const std::string& k) const {
    // Valid only for keys that passed inside(), which the callers test first; the root itself
    // gives an empty string.
    return k.size() > root_key_.size() ? k.substr(root_key_.size() + 1) : "";
  }
  int parent_error(const std::string& k) const {
    const std::string parent = k.substr(0, k.find_last_of('/'));
    // Only the direct parent is checked, so directories must be made one level at a time.
    if (dirs_.count(parent.empty() ? "/" : parent) != 0) return 0;
    return files_.count(parent) != 0 ? ENOTDIR : ENOENT;
  }
  bool may_write(const std::string& k, platform::open_mode mode) const {
    const std::string rel = relative(k);
    // Protection is decided first: a protected name that is also in update_names may be opened for
    // update even in a staged directory.
    if (protected_names.count(rel) != 0)
      return mode == platform::open_mode::update &&
             update_names.count(rel) != 0;
    const std::size_t slash = rel.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? "" : rel.substr(0, slash);
    return staged_dirs.count(dir) == 0;
  }

  std::string root_ = "/vornel-fuzz";
  // Must be the lower-case form of root_, since key() lowers the whole path before inside()
  // compares it.
  std::string root_key_ = "/vornel-fuzz";
  std::map<std::string, node> files_;
  std::set<std::string> dirs_;
};

}  // namespace vornel::fuzzing

#endif  // VORNEL_FUZZ_MEMORY_SYSTEM_H_

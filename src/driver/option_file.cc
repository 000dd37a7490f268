#include "driver/option_file.h"

#include <array>
#include <string>

#include "driver/options.h"
#include "platform/ascii.h"

namespace vornel {
namespace {

// Text-mode line reads over a raw file: CR LF reads as LF, and one read
// yields at most option_line_max characters, ending after a LF.
class line_reader {
 public:
  explicit line_reader(platform::file& f) : file_(f) {}

  bool next(std::string& line) {
    line.clear();
    while (line.size() < option_line_max) {
      int c = get();
      if (c < 0) break;
      if (c == '\r') {
        int d = get();
        if (d == '\n') {
          c = '\n';
        } else if (d >= 0) {
          unget();
        }
      }
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !line.empty();
  }

 private:
  int get() {
    if (pos_ == len_) {
      len_ = file_.read(buffer_);
      pos_ = 0;
      if (len_ == 0) return -1;
    }
    return buffer_[pos_++];
  }
  void unget() { --pos_; }

  platform::file& file_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace

int read_option_file(platform::system& sys, report_opts& opts,
                     std::vector<std::string>* option_words) {
  const std::string path = opts.option_file;
  int err = 0;
  std::unique_ptr<platform::file> f =
      sys.open(path, platform::open_mode::read, platform::share::shared, &err);
  if (!f) {
    sys.error_report(path, err);
    return 1;
  }
  line_reader reader(*f);
  std::string line;
  while (reader.next(line)) {
    // A line is a C string: a NUL byte ends it.
    std::string_view text(line.c_str());
    std::size_t start = 0;
    while (start < text.size() && is_c_space(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !is_c_space(text[end])) ++end;
    std::string_view word = text.substr(start, end - start);
    if (word.empty() || (word[0] != '-' && word[0] != '/')) continue;
    apply_option(word.substr(1), opts, overflow_rule::keep_going);
    if (option_words != nullptr) option_words->emplace_back(word);
  }
  f->close();
  return 0;
}

}  // namespace vornel

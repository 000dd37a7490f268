// load_rss: peak resident memory of loading an area file.
//
//   load_rss make <path> <records> <selected>   writes an area file whose
//                                               first <selected> records
//                                               are in group 7, the rest
//                                               in group 1
//   load_rss load <path>                        loads it with -ig7 and
//                                               prints the count and the
//                                               peak RSS in kilobytes
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imail/area_loader.h"
#include "imail/builder.h"
#include "platform/posix_system.h"
#include "platform/system.h"
#include "select/area_filter.h"
#include "vocab/progress.h"
#include "vocab/report_opts.h"

namespace {

// A console that keeps nothing.
class null_console : public vornel::platform::console {
 public:
  // Each override drops its argument, so console output adds nothing to the memory being measured.
  void write(std::string_view) override {}
  void spinner(std::string_view) override {}
  void clear_screen() override {}
  void wait_key() override {}
  void flush() override {}
};

// Writes the records back to back with no header. With 5 records and 2 selected, records 0 and 1
// get group 7 and records 2 to 4 get group 1; a selected value above the record count puts all of
// them in group 7. Returns 0 on success and 1 on a file error.
int make(const char* path, long records, long selected) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::perror(path);
    return 1;
  }
  for (long i = 0; i < records; ++i) {
    vornel::area_spec a;
    a.tag = "AREA." + std::to_string(i);
    a.group = i < selected ? 7 : 1;
    a.msgs[0] = static_cast<std::uint32_t>(i);
    vornel::imail_area r = vornel::build_area(a);
    // The whole record is one item, so a short write returns 0 and not a partial byte count.
    if (std::fwrite(r.data(), r.size(), 1, f) != 1) {
      std::perror(path);
      std::fclose(f);
      return 1;
    }
  }
  // Buffered bytes may reach the disk only in fclose, so its result decides whether the file
  // counts as written.
  return std::fclose(f) == 0 ? 0 : 1;
}

// Loads the file through the real area loader with the group filter set, then reports the memory
// of the whole process. The table stays in scope until the figures are printed. Returns 1 when the
// file can't be opened and 4 when the loader gives any status but ok.
int load(const char* path) {
  vornel::platform::posix_system sys(std::make_unique<null_console>());
  int err = 0;
  auto in = sys.open(path, vornel::platform::open_mode::read,
                     vornel::platform::share::shared, &err);
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(err));
    return 1;
  }
  vornel::report_opts opts;
  opts.selection.include_groups = "7";
  // The first null_console was moved into sys, which owns it; the progress object and the loader
  // need one that this function can refer to.
  null_console con;
  vornel::progress prog(con);
  vornel::area_table table;
  vornel::load_status s = vornel::load_areas(
      *in, opts.layout,
      vornel::selected_by(vornel::make_area_filter(opts.selection)), prog, con,
      table);
  in->close();
  rusage usage{};
  // ru_maxrss is the high-water mark since the process started, in kilobytes on Linux, so memory
  // already released still counts. One load per process keeps the figures of different files
  // apart.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("status %d areas %zu peak_rss_kb %ld\n", static_cast<int>(s),
              table.size(), usage.ru_maxrss);
  return s == vornel::load_status::ok ? 0 : 4;
}

}  // namespace

// argc includes the program name, hence 5 for make with its three values and 3 for load with its
// path. Any other form prints the usage and returns 2.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "make") == 0)
    return make(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (argc == 3 && std::strcmp(argv[1], "load") == 0) return load(argv[2]);
  std::fprintf(stderr,
               "usage: load_rss make <path> <records> <selected>\n"
               "       load_rss load <path>\n");
  return 2;
}

// mkweeks: records weekly snapshots of an IMAIL system into a history
// database, as weekly runs with --record would have left them, for
// trying the HTML report's history.
//
//   mkweeks <imail directory> <database> <weeks>
//
// Snapshot k (of `weeks`, oldest first) is taken k weeks before now, less
// an hour; each area's yearly counters grow by a few messages a week.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "driver/history_run.h"
#include "history/history.h"
#include "imail/area_record.h"
#include "imail/config.h"
#include "imail/imail_files.h"
#include "platform/coding.h"
#include "platform/posix_system.h"

namespace {

constexpr std::time_t week = 7 * 86400;

bool read_areas(vornel::platform::system& sys, const std::string& path,
                std::vector<vornel::imail_area>& out) {
  int err = 0;
  std::unique_ptr<vornel::platform::file> f =
      sys.open(path, vornel::platform::open_mode::read,
               vornel::platform::share::shared, &err);
  if (!f) return false;
  vornel::imail_area r{};
  while (f->read(r) == r.size()) out.push_back(r);
  f->close();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: mkweeks <imail directory> <database> "
                 "<weeks>\n");
    return 2;
  }
  const int weeks = std::atoi(argv[3]);
  vornel::platform::posix_system sys;
  setenv("IMAIL", argv[1], 1);
  const vornel::imail_paths paths = vornel::find_imail_files(sys);
  vornel::imail_config config;
  std::vector<vornel::imail_area> records;
  if (vornel::read_config(sys, paths.config, config, nullptr) != 0 ||
      !read_areas(sys, paths.areas, records)) {
    std::fprintf(stderr, "mkweeks: cannot read the IMAIL files in %s\n",
                 argv[1]);
    return 1;
  }
  vornel::history::db_status st;
  std::unique_ptr<vornel::history::database> db =
      vornel::history::open_database(argv[2],
                                     vornel::history::open_purpose::record, st);
  if (!db) {
    std::fprintf(stderr, "mkweeks: %s\n", st.message.c_str());
    return 1;
  }
  // The database and the key of the system, found as a run finds them.
  vornel::report_opts opts;
  opts.history.db_path = argv[2];
  vornel::history_target target;
  if (vornel::find_history(sys, opts.history, config, paths, "mkweeks",
                           target) != 0)
    return 1;
  const vornel::history::system_key key = target.key;
  const std::time_t now = std::time(nullptr);
  std::vector<std::uint32_t> year(records.size(), 0);
  for (int k = weeks - 1; k >= 0; --k) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto added = static_cast<std::uint32_t>(
          (i * 7 + static_cast<std::size_t>(k) * 3) % 50);
      year[i] += added;
      std::uint8_t* msgs = records[i].data() + vornel::area_msgs_offset;
      std::uint8_t* bytes = records[i].data() + vornel::area_bytes_offset;
      for (int c = 0; c < 8; ++c) {
        vornel::put_le32(msgs + 4 * c, 0);
        vornel::put_le32(bytes + 4 * c, 0);
      }
      vornel::put_le32(msgs + 4 * vornel::this_year, year[i]);
      vornel::put_le32(bytes + 4 * vornel::this_year, year[i] * 2000);
    }
    st = vornel::history::record_snapshot(*db, key, now - k * week - 3600,
                                          records);
    if (!st.ok()) {
      std::fprintf(stderr, "mkweeks: %s\n", st.message.c_str());
      return 1;
    }
  }
  vornel::history::close_database(db);
  return 0;
}

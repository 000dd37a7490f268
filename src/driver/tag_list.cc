#include "driver/tag_list.h"

#include <memory>
#include <string>

#include "imail/area_record.h"
#include "imail/imail_files.h"
#include "platform/cp437.h"
#include "vocab/exit_status.h"

namespace vornel {

int write_tag_list(platform::system& sys) {
  const imail_paths paths = find_imail_files(sys);
  int err = 0;
  std::unique_ptr<platform::file> in = sys.open(
      paths.areas, platform::open_mode::read, platform::share::shared, &err);
  if (!in) {
    sys.error_report(paths.areas, err);
    return exit_area_open;
  }
  std::string text;
  imail_area r;
  while (platform::read_full(*in, r) == r.size()) {
    const std::string tag = area_tag(area_record(r));
    if (tag.empty()) continue;
    platform::append_cp437_as_utf8(text, tag);
    text += '\n';
  }
  const int read_err = in->error();
  in->close();
  if (read_err != 0) {
    sys.error_report(paths.areas, read_err);
    return exit_area_open;
  }
  sys.out(text);
  return exit_ok;
}

}  // namespace vornel

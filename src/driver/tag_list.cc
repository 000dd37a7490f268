/*
 * Gathers the tags of the area file block by block into one string and prints it only after the
 * read has ended without an error, so a failure halfway never leaves a partial list.
 */
#include "driver/tag_list.h"

#include <memory>
#include <string>

#include "driver/hints.h"
#include "imail/area_loader.h"
#include "imail/area_record.h"
#include "imail/imail_files.h"
#include "platform/cp437.h"
#include "vocab/exit_status.h"

namespace vornel {

int list_area_tags(platform::system& sys) {
  const imail_paths paths = find_imail_files(sys);
  std::unique_ptr<platform::file> in = open_area_file(sys, paths.areas);
  if (!in) return exit_area_open;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(area_read_size);
  const std::span<std::uint8_t> block(buffer.get(), area_read_size);
  std::string lines;
  for (;;) {
    const std::size_t have = platform::read_full(*in, block);
    // Only whole records are decoded; the bytes of a cut one at the end of the data fail this
    // test.
    for (std::size_t at = 0; at + imail_area_size <= have;
         at += imail_area_size) {
      const std::string tag =
          area_tag(area_record(block.data() + at, imail_area_size));
      if (!tag.empty()) lines += platform::cp437_to_utf8(tag) + "\n";
    }
    if (have < block.size()) break;
  }
  // A short block ends the loop at the end of the file and on a read error alike; this value tells
  // them apart.
  const int read_err = in->error();
  in->close();
  if (read_err != 0) {
    report_error_on_own_line(sys, paths.areas, read_err);
    return exit_area_open;
  }
  sys.out(lines);
  return exit_ok;
}

}  // namespace vornel

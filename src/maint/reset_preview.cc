/*
 * Counts, block by block, the area records a counter reset would alter. Opening and judging a
 * record go through the functions of counter_reset.h, so the counts follow that code's rule. The
 * console gets the start text, then progress steps, then the two totals.
 */
#include "maint/reset_preview.h"

#include <cerrno>
#include <vector>

#include "imail/area_record.h"
#include "maint/counter_reset.h"
#include "platform/format.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

constexpr std::uint16_t records_per_tick = 10;
constexpr std::size_t block_records = 32;

}  // namespace

int preview_counter_reset(platform::system& sys, const std::string& area_path,
                          bool reset_dates, progress& prog) {
  std::unique_ptr<platform::file> f = open_area_for_reset(sys, area_path);
  if (!f) return exit_area_open;
  platform::console& con = sys.console();
  con.write(preview_start_text);

  // Read once, so each record is compared with the same second however long the scan takes.
  const auto now = static_cast<std::uint32_t>(sys.now().seconds);
  std::vector<std::uint8_t> block(block_records * imail_area_size);
  unsigned long records = 0;
  unsigned long changing = 0;
  for (;;) {
    const std::size_t got = f->read(block);
    // A short read alone is the normal end of the file. The error is saved before close() runs.
    if (got < block.size() && f->error() != 0) {
      const int read_err = f->error();
      con.write(" \n");
      f->close();
      sys.error_report(area_path, read_err);
      return exit_area_open;
    }
    // The division drops a trailing partial record from both counts.
    const std::size_t whole = got / imail_area_size;
    for (std::size_t i = 0; i < whole; ++i) {
      prog.step(records_per_tick);
      ++records;
      if (reset_changes_record(block.data() + i * imail_area_size, reset_dates,
                               now))
        ++changing;
    }
    if (got < block.size()) break;
  }
  con.write(" ");
  con.write(string_format(preview_result_format, changing, records));
  // Nothing was written, so the close cannot lose anything.
  f->close();
  return exit_ok;
}

}  // namespace vornel

#include "maint/reset_preview.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "imail/area_record.h"
#include "platform/coding.h"
#include "platform/format.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

constexpr std::uint16_t records_per_tick = 10;
constexpr std::size_t block_records = 32;

bool would_change(const std::uint8_t* record, bool reset_dates,
                  std::uint32_t now) {
  const std::uint8_t* counters = record + area_msgs_offset;
  if (std::any_of(counters, counters + area_counters_size,
                  [](std::uint8_t b) { return b != 0; }))
    return true;
  return reset_dates && get_le32(record + area_recorded_since_offset) != now;
}

}  // namespace

int preview_counter_reset(platform::system& sys, const std::string& area_path,
                          bool reset_dates, progress& prog) {
  int err = 0;
  std::unique_ptr<platform::file> f = sys.open(
      area_path, platform::open_mode::update, platform::share::exclusive, &err);
  if (!f) {
    sys.error_report(area_path, err);
    return exit_area_open;
  }
  platform::console& con = sys.console();
  con.write(preview_start_text);

  const auto now = static_cast<std::uint32_t>(sys.now().seconds);
  std::vector<std::uint8_t> block(block_records * imail_area_size);
  unsigned long records = 0;
  unsigned long changing = 0;
  for (;;) {
    const std::size_t got = f->read(block);
    if (got < block.size() && f->error() != 0) {
      const int read_err = f->error();
      con.write(" \n");
      f->close();
      sys.error_report(area_path, read_err);
      return exit_area_open;
    }
    const std::size_t whole = got / imail_area_size;
    for (std::size_t i = 0; i < whole; ++i) {
      prog.step(records_per_tick);
      ++records;
      if (would_change(block.data() + i * imail_area_size, reset_dates, now))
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

#include "maint/counter_reset.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imail/area_record.h"
#include "platform/coding.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

constexpr char start_text[] = "\n\rresetting counters in imail.ar... ";
constexpr char done_text[] = "\n\rdone!\n";
constexpr std::uint16_t records_per_tick = 10;
// Records read per block; the writes stay one per record.
constexpr std::size_t block_records = 32;

// The changed bytes of a record start at the counters; the recorded-since
// time follows them directly.
constexpr std::size_t patch_offset = area_msgs_offset;
constexpr std::size_t patch_max = area_counters_size + 4;
static_assert(area_recorded_since_offset == patch_offset + area_counters_size);

// Puts back the bytes a failed write may have changed in part, through a
// second handle (the first one keeps its error), so that the record stays
// as it was. Best effort: the failure is reported either way.
void restore(platform::system& sys, const std::string& path,
             std::uint64_t offset, std::span<const std::uint8_t> original) {
  int err = 0;
  std::unique_ptr<platform::file> g =
      sys.open(path, platform::open_mode::update, platform::share::none, &err);
  if (!g) return;
  if (g->seek(offset)) g->write(original);
  g->close();
}

int fail(platform::system& sys, platform::file& f, const std::string& path) {
  int err = f.error() != 0 ? f.error() : EIO;
  sys.console().write(" ");
  f.close();
  sys.error_report(path, err);
  return exit_reset_write;
}

}  // namespace

int reset_area_counters(platform::system& sys, const std::string& area_path,
                        bool reset_dates, progress& prog) {
  int err = 0;
  std::unique_ptr<platform::file> f = sys.open(
      area_path, platform::open_mode::update, platform::share::exclusive, &err);
  if (!f) {
    sys.error_report(area_path, err);
    return exit_area_open;
  }
  platform::console& con = sys.console();
  con.write(start_text);

  std::vector<std::uint8_t> block(block_records * imail_area_size);
  std::array<std::uint8_t, patch_max> patch{};
  const std::size_t patch_size = reset_dates ? patch_max : area_counters_size;
  std::uint64_t block_start = 0;
  for (;;) {
    if (!f->seek(block_start)) return fail(sys, *f, area_path);
    std::size_t got = f->read(block);
    if (got < block.size() && f->error() != 0) return fail(sys, *f, area_path);
    std::size_t records = got / imail_area_size;
    for (std::size_t i = 0; i < records; ++i) {
      prog.step(records_per_tick);
      if (reset_dates) {
        put_le32(patch.data() + area_counters_size,
                 static_cast<std::uint32_t>(sys.now().seconds));
      }
      std::uint64_t at = block_start + i * imail_area_size + patch_offset;
      if (!f->seek(at) ||
          !f->write(std::span<const std::uint8_t>(patch.data(), patch_size)) ||
          !f->flush()) {
        restore(
            sys, area_path, at,
            std::span<const std::uint8_t>(
                block.data() + i * imail_area_size + patch_offset, patch_size));
        return fail(sys, *f, area_path);
      }
    }
    if (got < block.size()) break;
    block_start += got;
  }

  con.write(" ");
  if (!f->close()) {
    sys.error_report(area_path, f->error() != 0 ? f->error() : EIO);
    return exit_reset_write;
  }
  con.write(done_text);
  return exit_ok;
}

}  // namespace vornel

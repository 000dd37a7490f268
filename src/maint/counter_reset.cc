#include "maint/counter_reset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "imail/area_record.h"
#include "platform/coding.h"
#include "platform/format.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

constexpr char start_text[] = "\n\rresetting counters in imail.ar... ";
constexpr char done_text[] = "\n\rdone!\n";
constexpr char recovered_format[] =
    "\n\rthe last counter reset of %s was interrupted: %u torn record%s put "
    "back as %s ";
constexpr std::uint16_t records_per_tick = 10;
constexpr char journal_suffix[] = "-journal";

// Records per batch: one journal write, then one write of the batch.
constexpr std::size_t batch_records = 256;

// The changed bytes of a record start at the counters; the recorded-since
// time follows them directly.
constexpr std::size_t patch_offset = area_msgs_offset;
constexpr std::size_t patch_max = area_counters_size + 4;
static_assert(area_recorded_since_offset == patch_offset + area_counters_size);

// The journal, rewritten from its start before each batch, all numbers
// little-endian:
//   0   8  "VNRESET1"
//   8   4  record size (2228)
//   12  4  offset of the changed bytes in a record (317)
//   16  4  p, the number of changed bytes (64, or 68 with the dates)
//   20  8  offset in the area file of the batch's first record
//   28  4  n, the records of the batch
//   32     n times: the p bytes as they were, then the p bytes as they will be
//   then   4  CRC-32 of everything before it
// A journal whose check fails was cut short while it was written, before
// its batch was touched, and means nothing.
constexpr char journal_magic[8] = {'V', 'N', 'R', 'E', 'S', 'E', 'T', '1'};
constexpr std::size_t journal_head_size = 32;

// CRC-32 (the one of zlib and PNG), eight bytes a step.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  using tables = std::array<std::array<std::uint32_t, 256>, 8>;
  static const tables t = [] {
    tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
      for (std::size_t k = 1; k < 8; ++k)
        t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    const std::uint32_t lo = c ^ get_le32(p);
    const std::uint32_t hi = get_le32(p + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
        t[4][lo >> 24] ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
        t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; ++p, --n) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

constexpr std::align_val_t block_alignment{64};

struct aligned_delete {
  void operator()(std::uint8_t* p) const {
    ::operator delete[](p, block_alignment);
  }
};

// One batch as the journal describes it.
struct batch {
  std::uint64_t first = 0;  // offset of the first record in the area file
  std::size_t records = 0;
  std::size_t patch_size = 0;
  std::vector<std::uint8_t> old_and_new;  // per record: old, then new bytes

  std::span<const std::uint8_t> old_bytes(std::size_t i) const {
    return {old_and_new.data() + 2 * i * patch_size, patch_size};
  }
  std::span<const std::uint8_t> new_bytes(std::size_t i) const {
    return {old_and_new.data() + (2 * i + 1) * patch_size, patch_size};
  }
  std::uint64_t patch_at(std::size_t i) const {
    return first + i * imail_area_size + patch_offset;
  }
};

// The journal of `b` into `out`, whose room serves the next batch again.
void encode_journal(const batch& b, std::vector<std::uint8_t>& out) {
  out.resize(journal_head_size + b.old_and_new.size() + 4);
  std::memcpy(out.data(), journal_magic, sizeof journal_magic);
  put_le32(out.data() + 8, imail_area_size);
  put_le32(out.data() + 12, patch_offset);
  put_le32(out.data() + 16, static_cast<std::uint32_t>(b.patch_size));
  put_le64(out.data() + 20, b.first);
  put_le32(out.data() + 28, static_cast<std::uint32_t>(b.records));
  std::copy(b.old_and_new.begin(), b.old_and_new.end(),
            out.begin() + journal_head_size);
  const std::size_t body = out.size() - 4;
  put_le32(out.data() + body, crc32(std::span(out.data(), body)));
}

// The batch of a journal's bytes; nothing when they are not a whole journal.
std::optional<batch> decode_journal(std::span<const std::uint8_t> in) {
  if (in.size() < journal_head_size + 4 ||
      std::memcmp(in.data(), journal_magic, sizeof journal_magic) != 0 ||
      get_le32(in.data() + 8) != imail_area_size ||
      get_le32(in.data() + 12) != patch_offset)
    return std::nullopt;
  batch b;
  b.patch_size = get_le32(in.data() + 16);
  b.first = get_le64(in.data() + 20);
  b.records = get_le32(in.data() + 28);
  if ((b.patch_size != area_counters_size && b.patch_size != patch_max) ||
      b.records > batch_records)
    return std::nullopt;
  const std::size_t body = journal_head_size + 2 * b.records * b.patch_size;
  if (in.size() < body + 4 ||
      get_le32(in.data() + body) != crc32(in.subspan(0, body)))
    return std::nullopt;
  b.old_and_new.assign(in.begin() + journal_head_size, in.begin() + body);
  return b;
}

// Whether `now` is a write of `to` over `from` cut somewhere: neither of
// them, but each byte one or the other.
bool torn(std::span<const std::uint8_t> now, std::span<const std::uint8_t> from,
          std::span<const std::uint8_t> to) {
  if (std::equal(now.begin(), now.end(), from.begin()) ||
      std::equal(now.begin(), now.end(), to.begin()))
    return false;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != from[i] && now[i] != to[i]) return false;
  return true;
}

// Reads exactly out.size() bytes at `offset`; false when fewer are there.
bool read_at(platform::file& f, std::uint64_t offset,
             std::span<std::uint8_t> out) {
  return f.seek(offset) && platform::read_full(f, out) == out.size();
}

struct mend_result {
  unsigned put_back = 0;
  bool ok = true;  // every torn record is now as it was
};

// Puts the record at `offset` back to `old` through handles of its own. A
// write that fails may still have put the bytes back in part or in whole,
// so the record is read again, afresh, to see.
bool put_back(platform::system& sys, const std::string& path,
              std::uint64_t offset, std::span<const std::uint8_t> old) {
  int err = 0;
  if (std::unique_ptr<platform::file> g = sys.open(
          path, platform::open_mode::update, platform::share::none, &err)) {
    if (g->seek(offset)) g->write(old);
    g->close();
  }
  std::unique_ptr<platform::file> h =
      sys.open(path, platform::open_mode::read, platform::share::none, &err);
  std::vector<std::uint8_t> now(old.size());
  return h && read_at(*h, offset, now) &&
         std::equal(now.begin(), now.end(), old.begin());
}

// Puts every torn record of `b` back as it was; `f` reads the area file.
mend_result mend_torn_records(platform::system& sys, const std::string& path,
                              platform::file& f, const batch& b) {
  mend_result result;
  std::vector<std::uint8_t> now(b.patch_size);
  for (std::size_t i = 0; i < b.records; ++i) {
    if (!read_at(f, b.patch_at(i), now)) continue;  // past the end now
    if (!torn(now, b.old_bytes(i), b.new_bytes(i))) continue;
    ++result.put_back;
    if (!put_back(sys, path, b.patch_at(i), b.old_bytes(i))) result.ok = false;
  }
  return result;
}

// After a failed write of `b`: puts its torn records back (the area file's
// own handle keeps its error) and removes the journal when that worked.
// Best effort: the failure is reported either way, and a journal left
// behind is used by the next run.
void mend_after_failure(platform::system& sys, const std::string& area_path,
                        const std::string& journal_path, const batch* b) {
  if (b != nullptr) {
    int err = 0;
    std::unique_ptr<platform::file> r = sys.open(
        area_path, platform::open_mode::read, platform::share::none, &err);
    if (!r) return;
    const mend_result m = mend_torn_records(sys, area_path, *r, *b);
    r->close();
    if (!m.ok) return;
  }
  sys.remove(journal_path);
}

int fail(platform::system& sys, platform::file& f, const std::string& path,
         int err) {
  sys.console().write(" ");
  f.close();
  sys.error_report(path, err != 0 ? err : EIO);
  return exit_reset_write;
}

int file_error(const platform::file& f) {
  return f.error() != 0 ? f.error() : EIO;
}

// Patches every record of `b` in `block` and keeps the old and the new
// bytes of each in `b`.
void patch_batch(platform::system& sys, bool reset_dates, progress& prog,
                 std::span<std::uint8_t> block, batch& b) {
  std::array<std::uint8_t, patch_max> patch{};
  const std::span<std::uint8_t> patch_bytes(patch.data(), b.patch_size);
  b.old_and_new.resize(2 * b.records * b.patch_size);
  for (std::size_t i = 0; i < b.records; ++i) {
    prog.step(records_per_tick);
    // The clock is read anew per record, and only for the dates.
    make_reset_patch(
        patch_bytes, reset_dates,
        reset_dates ? static_cast<std::uint32_t>(sys.now().seconds) : 0);
    std::uint8_t* record = block.data() + i * imail_area_size;
    std::uint8_t* entry = b.old_and_new.data() + 2 * i * b.patch_size;
    std::memcpy(entry, record + patch_offset, b.patch_size);
    std::memcpy(entry + b.patch_size, patch.data(), b.patch_size);
    std::memcpy(record + patch_offset, patch.data(), b.patch_size);
  }
}

// Writes the journal of the patched batch `b` (made in `image`, which
// serves the next batch again), then the batch itself: exit_ok, or the
// code of a failure (reported, and mended as far as it goes).
int write_batch(platform::system& sys, platform::file& f,
                platform::file& journal, const std::string& area_path,
                const std::string& journal_path,
                std::span<const std::uint8_t> block, const batch& b,
                std::vector<std::uint8_t>& image) {
  // The journal is whole in the file before the first byte of its batch
  // changes.
  encode_journal(b, image);
  if (!journal.seek(0) || !journal.write(image) || !journal.flush()) {
    const int journal_err = file_error(journal);
    journal.close();
    mend_after_failure(sys, area_path, journal_path, nullptr);
    return fail(sys, f, journal_path, journal_err);
  }

  // From the first changed byte of the batch to its last.
  const std::size_t span_end =
      (b.records - 1) * imail_area_size + patch_offset + b.patch_size;
  if (!f.seek(b.patch_at(0)) ||
      !f.write(std::span<const std::uint8_t>(block.data() + patch_offset,
                                             span_end - patch_offset)) ||
      !f.flush()) {
    const int write_err = file_error(f);
    journal.close();
    f.close();
    mend_after_failure(sys, area_path, journal_path, &b);
    sys.console().write(" ");
    sys.error_report(area_path, write_err);
    return exit_reset_write;
  }
  return exit_ok;
}

// Ends a reset whose every batch is written: the journal goes, then the
// lock.
int finish_reset(platform::system& sys, platform::file& f,
                 platform::file& journal, const std::string& area_path,
                 const std::string& journal_path) {
  platform::console& con = sys.console();
  con.write(" ");
  // The journal goes before the lock does, so that no other run takes it
  // for the journal of a reset that was interrupted.
  journal.close();
  const int removed = sys.remove(journal_path);
  const bool closed = f.close();
  if (!closed) {
    sys.error_report(area_path, file_error(f));
    return exit_reset_write;
  }
  if (removed != 0) {
    sys.error_report(journal_path, removed);
    return exit_reset_write;
  }
  con.write(done_text);
  return exit_ok;
}

}  // namespace

std::string reset_journal_path(const std::string& area_path) {
  return area_path + journal_suffix;
}

std::unique_ptr<platform::file> open_area_for_reset(
    platform::system& sys, const std::string& area_path) {
  int err = 0;
  std::unique_ptr<platform::file> f = sys.open(
      area_path, platform::open_mode::update, platform::share::exclusive, &err);
  if (!f) sys.error_report(area_path, err);
  return f;
}

std::size_t reset_patch_size(bool reset_dates) {
  return reset_dates ? patch_max : area_counters_size;
}

void make_reset_patch(std::span<std::uint8_t> out, bool reset_dates,
                      std::uint32_t now) {
  std::fill_n(out.begin(), area_counters_size, std::uint8_t{0});
  if (reset_dates) put_le32(out.data() + area_counters_size, now);
}

bool reset_changes_record(const std::uint8_t* record, bool reset_dates,
                          std::uint32_t now) {
  std::array<std::uint8_t, patch_max> patch;
  const std::span<std::uint8_t> p(patch.data(), reset_patch_size(reset_dates));
  make_reset_patch(p, reset_dates, now);
  return !std::equal(p.begin(), p.end(), record + patch_offset);
}

int reset_area_counters(platform::system& sys, const std::string& area_path,
                        bool reset_dates, progress& prog) {
  std::unique_ptr<platform::file> f = open_area_for_reset(sys, area_path);
  if (!f) return exit_area_open;
  int err = 0;
  platform::console& con = sys.console();
  con.write(start_text);

  // The journal is made while the area file is locked, and a journal left
  // by an earlier run has been used up before (recover_interrupted_reset),
  // so one that exists now belongs to a run that could not finish mending:
  // it is kept, and the reset refused.
  const std::string journal_path = reset_journal_path(area_path);
  std::unique_ptr<platform::file> journal =
      sys.open(journal_path, platform::open_mode::create_new,
               platform::share::none, &err);
  if (!journal) return fail(sys, *f, journal_path, err);

  // A batch, or the whole file when it is smaller.
  const std::uint64_t file_records = f->size() / imail_area_size;
  // Not cleared first: only the bytes read are used. Aligned to 64 bytes:
  // the C library puts a block this large 16 bytes past a page boundary,
  // and the kernel copies the file's pages into such a place markedly
  // slower (3.8 against 2.3 ms for the 11 MB of the largest area file).
  const std::size_t block_size =
      static_cast<std::size_t>(
          std::clamp<std::uint64_t>(file_records, 1, batch_records)) *
      imail_area_size;
  const std::unique_ptr<std::uint8_t[], aligned_delete> block_bytes(
      new (block_alignment) std::uint8_t[block_size]);
  const std::span<std::uint8_t> block(block_bytes.get(), block_size);
  std::vector<std::uint8_t> image;
  batch b;
  b.patch_size = reset_patch_size(reset_dates);
  std::uint64_t block_start = 0;
  for (;;) {
    if (!f->seek(block_start)) return fail(sys, *f, area_path, f->error());
    std::size_t got = f->read(block);
    if (got < block.size() && f->error() != 0) {
      journal->close();
      mend_after_failure(sys, area_path, journal_path, nullptr);
      return fail(sys, *f, area_path, f->error());
    }
    b.first = block_start;
    b.records = got / imail_area_size;
    if (b.records == 0) break;

    patch_batch(sys, reset_dates, prog, block, b);
    if (int code = write_batch(sys, *f, *journal, area_path, journal_path,
                               block, b, image);
        code != exit_ok)
      return code;
    if (got < block.size()) break;
    block_start += got;
  }
  return finish_reset(sys, *f, *journal, area_path, journal_path);
}

int recover_interrupted_reset(platform::system& sys,
                              const std::string& area_path) {
  const std::string journal_path = reset_journal_path(area_path);
  if (!sys.exists(journal_path)) return exit_ok;

  std::unique_ptr<platform::file> f = open_area_for_reset(sys, area_path);
  if (!f) return exit_area_open;
  int err = 0;
  // Looked at again under the lock: a reset that was running has removed
  // its journal before it let go of the file.
  std::unique_ptr<platform::file> journal = sys.open(
      journal_path, platform::open_mode::read, platform::share::none, &err);
  if (!journal) {
    f->close();
    if (err == ENOENT) return exit_ok;
    sys.error_report(journal_path, err);
    return exit_area_open;
  }
  // A whole journal is never longer than this; a longer file is not one.
  std::vector<std::uint8_t> bytes(journal_head_size +
                                  2 * batch_records * patch_max + 4 + 1);
  const std::size_t got = platform::read_full(*journal, bytes);
  const int read_err = journal->error();
  journal->close();
  if (read_err != 0) {
    f->close();
    sys.error_report(journal_path, read_err);
    return exit_area_open;
  }
  bytes.resize(got);

  mend_result mended;
  if (std::optional<batch> b = decode_journal(bytes)) {
    mended = mend_torn_records(sys, area_path, *f, *b);
  }
  if (!mended.ok || f->error() != 0) {
    const int write_err = file_error(*f);
    f->close();
    sys.error_report(area_path, write_err);
    return exit_reset_write;
  }
  // Removed while the lock is held, like the reset's own journal.
  const int removed = sys.remove(journal_path);
  f->close();
  if (removed != 0) {
    sys.error_report(journal_path, removed);
    return exit_reset_write;
  }
  sys.console().write(
      string_format(recovered_format, area_path.c_str(), mended.put_back,
                    mended.put_back == 1 ? "" : "s",
                    mended.put_back == 1 ? "it was" : "they were"));
  return exit_ok;
}

}  // namespace vornel

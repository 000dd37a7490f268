#include "maint/counter_reset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "imail/area_record.h"
#include "platform/coding.h"
#include "platform/crc32c.h"
#include "platform/format.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

constexpr char start_text[] = "\n\rresetting counters in imail.ar... ";
constexpr char done_text[] = "\n\rdone!\n";
constexpr char recovered_format[] =
    "\n\rthe last counter reset of %s was interrupted: %u torn record%s reset "
    "in full ";
constexpr char refused_format[] =
    "\n\rthe journal %s does not fit %s as it is now: %s. Both are left as "
    "they are; remove the journal once the counters in %s are right. ";
constexpr std::uint16_t records_per_tick = 10;
constexpr char journal_suffix[] = "-journal";

// Records per batch: one journal write, then one write of the batch.
constexpr std::size_t batch_records = 256;

// The changed bytes of a record start at the counters; the recorded-since
// time follows them directly.
constexpr std::size_t patch_offset = area_msgs_offset;
constexpr std::size_t patch_max = area_counters_size + 4;
static_assert(area_recorded_since_offset == patch_offset + area_counters_size);

// The journal, written anew over the last one before each batch, all
// numbers little-endian:
//   0   8  "VNRESET3"
//   8   4  record size (2228)
//   12  4  offset of the changed bytes in a record (317)
//   16  4  p, the number of changed bytes (64, or 68 with the dates)
//   20  4  n, the records of the batch (1 to 256)
//   24  8  device of the area file
//   32  8  inode of the area file
//   40  8  size of the area file when the reset began
//   48  8  offset in the area file of the batch's first record
//   56     n times: the record's hash (8) as it was, its p bytes as they
//          were, its p bytes as they will be
//   then   4  CRC-32C of everything before it
// Bytes after the check are left from an earlier, longer batch. A journal
// is written in three steps: its first 8 bytes become "VNRESETX", then
// the rest is written, then "VNRESET3"; each 8-byte write is whole or not
// made at all when the run is killed. One that begins "VNRESETX" (or is
// empty) was cut short while it was written, before its batch was
// touched, and means nothing. Anything else that is not a whole journal
// of this file (as it is now) is refused.
constexpr char journal_magic[8] = {'V', 'N', 'R', 'E', 'S', 'E', 'T', '3'};
constexpr char journal_unfinished[8] = {'V', 'N', 'R', 'E', 'S', 'E', 'T', 'X'};
constexpr std::size_t journal_head_size = 56;
constexpr std::size_t record_hash_size = 8;

// A write that a kill interrupts ends at a multiple of this in the file
// (Linux copies whole pages, and every page size is a multiple of it).
constexpr std::uint64_t kill_boundary = 512;

// The hash of a whole record, which tells a record as it was from one
// changed since (not made to withstand a forger: a forged journal fails
// the other checks). The record is 139 pairs of 8-byte words
// little-endian, and a last pair of its last 4 bytes and its size 2228;
// pair i (a, b) adds fold((a xor key[2i]) x (b xor key[2i + 1])) to the
// hash, where fold takes the 128-bit product's high and low 64 bits xor
// each other, all modulo 2^64. key[j] is the (j + 1)-th value of
// splitmix64 started at 0: one multiply per 16 bytes.
static_assert(imail_area_size % 16 == 4);
constexpr std::size_t hash_pairs = imail_area_size / 16 + 1;

constexpr std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = state += 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

constexpr std::array<std::uint64_t, 2 * hash_pairs> hash_keys = [] {
  std::array<std::uint64_t, 2 * hash_pairs> k{};
  std::uint64_t state = 0;
  for (std::uint64_t& v : k) v = splitmix64(state);
  return k;
}();

inline std::uint64_t fold_product(std::uint64_t a, std::uint64_t b) {
  __extension__ using u128 = unsigned __int128;
  const u128 p = static_cast<u128>(a) * b;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

std::uint64_t record_hash(const std::uint8_t* r) {
  // Four sums by turns, added at the end: the same sum, with four
  // products in flight.
  std::uint64_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;
  constexpr std::size_t whole = imail_area_size / 16;  // 139
  auto pair = [r](std::size_t i) {
    return fold_product(get_le64(r + 16 * i) ^ hash_keys[2 * i],
                        get_le64(r + 16 * i + 8) ^ hash_keys[2 * i + 1]);
  };
  std::size_t i = 0;
  for (; i + 4 <= whole; i += 4) {
    h0 += pair(i);
    h1 += pair(i + 1);
    h2 += pair(i + 2);
    h3 += pair(i + 3);
  }
  for (; i < whole; ++i) h0 += pair(i);
  h1 += fold_product(get_le32(r + 16 * whole) ^ hash_keys[2 * whole],
                     imail_area_size ^ hash_keys[2 * whole + 1]);
  return h0 + h1 + h2 + h3;
}

constexpr std::align_val_t block_alignment{64};

struct aligned_delete {
  void operator()(std::uint8_t* p) const {
    ::operator delete[](p, block_alignment);
  }
};

// One batch as the journal describes it.
struct batch {
  platform::file::identity file;
  std::uint64_t file_size = 0;
  std::uint64_t first = 0;  // offset of the first record in the area file
  std::size_t records = 0;
  std::size_t patch_size = 0;
  // per record: hash of the record as it was, old bytes, new bytes
  std::vector<std::uint8_t> entries;

  std::size_t entry_size() const { return record_hash_size + 2 * patch_size; }
  std::uint8_t* entry(std::size_t i) {
    return entries.data() + i * entry_size();
  }
  std::uint64_t hash(std::size_t i) const {
    return get_le64(entries.data() + i * entry_size());
  }
  std::span<const std::uint8_t> old_bytes(std::size_t i) const {
    return {entries.data() + i * entry_size() + record_hash_size, patch_size};
  }
  std::span<const std::uint8_t> new_bytes(std::size_t i) const {
    return {entries.data() + i * entry_size() + record_hash_size + patch_size,
            patch_size};
  }
  std::uint64_t record_at(std::size_t i) const {
    return first + i * imail_area_size;
  }
  std::uint64_t patch_at(std::size_t i) const {
    return record_at(i) + patch_offset;
  }
};

// The journal of `b` into `out`, whose room serves the next batch again.
void encode_journal(const batch& b, std::vector<std::uint8_t>& out) {
  out.resize(journal_head_size + b.entries.size() + 4);
  std::memcpy(out.data(), journal_magic, sizeof journal_magic);
  put_le32(out.data() + 8, imail_area_size);
  put_le32(out.data() + 12, patch_offset);
  put_le32(out.data() + 16, static_cast<std::uint32_t>(b.patch_size));
  put_le32(out.data() + 20, static_cast<std::uint32_t>(b.records));
  put_le64(out.data() + 24, b.file.device);
  put_le64(out.data() + 32, b.file.inode);
  put_le64(out.data() + 40, b.file_size);
  put_le64(out.data() + 48, b.first);
  std::copy(b.entries.begin(), b.entries.end(),
            out.begin() + journal_head_size);
  const std::size_t body = out.size() - 4;
  put_le32(out.data() + body, platform::crc32c(std::span(out.data(), body)));
}

// What a journal's bytes are to the area file as it is now.
struct reading {
  enum { cut, refused, whole } kind = cut;
  std::string why;  // for a refused one
  batch b;
};

reading refuse(std::string why) {
  reading r;
  r.kind = reading::refused;
  r.why = std::move(why);
  return r;
}

reading decode_journal(std::span<const std::uint8_t> in,
                       platform::file::identity file, std::uint64_t file_size) {
  if (in.empty() || (in.size() >= sizeof journal_unfinished &&
                     std::memcmp(in.data(), journal_unfinished,
                                 sizeof journal_unfinished) == 0))
    return {};  // cut short while it was written
  if (in.size() < sizeof journal_magic ||
      std::memcmp(in.data(), journal_magic, sizeof journal_magic) != 0)
    return refuse("it is not the journal of a counter reset");
  if (in.size() < journal_head_size)
    return refuse("it is shorter than its records");
  batch b;
  b.patch_size = get_le32(in.data() + 16);
  b.records = get_le32(in.data() + 20);
  if (get_le32(in.data() + 8) != imail_area_size ||
      get_le32(in.data() + 12) != patch_offset ||
      (b.patch_size != area_counters_size && b.patch_size != patch_max) ||
      b.records == 0 || b.records > batch_records)
    return refuse("it is not the journal of a counter reset");
  b.file = {get_le64(in.data() + 24), get_le64(in.data() + 32)};
  b.file_size = get_le64(in.data() + 40);
  b.first = get_le64(in.data() + 48);
  if (b.file != file) return refuse("it belongs to another file");
  if (b.file_size != file_size)
    return refuse("the file has changed its size since");
  if (b.first % imail_area_size != 0)
    return refuse("its batch does not begin at a record");
  if (b.first > file_size / imail_area_size * imail_area_size ||
      b.records > (file_size - b.first) / imail_area_size)
    return refuse("it reaches past the end of the file");
  const std::size_t body = journal_head_size + b.records * b.entry_size();
  if (in.size() < body + 4) return refuse("it is shorter than its records");
  if (get_le32(in.data() + body) != platform::crc32c(in.subspan(0, body)))
    return refuse("its check fails");
  b.entries.assign(in.begin() + journal_head_size, in.begin() + body);
  for (std::size_t i = 0; i < b.records; ++i) {
    const std::span<const std::uint8_t> to = b.new_bytes(i);
    if (std::any_of(to.begin(), to.begin() + area_counters_size,
                    [](std::uint8_t v) { return v != 0; }))
      return refuse("it holds counters that no reset writes");
  }
  reading r;
  r.kind = reading::whole;
  r.b = std::move(b);
  return r;
}

// Whether `now`, at file offset `at`, is a write of `to` over `from` cut
// where such a write can end (a multiple of `boundary` in the file): the
// bytes before the cut as in `to`, the others as in `from`, and neither
// all of `to` nor all of `from`.
bool torn(std::span<const std::uint8_t> now, std::span<const std::uint8_t> from,
          std::span<const std::uint8_t> to, std::uint64_t at,
          std::uint64_t boundary) {
  const std::size_t n = now.size();
  std::size_t new_end = 0;  // now[0, new_end) is as in `to`
  while (new_end < n && now[new_end] == to[new_end]) ++new_end;
  std::size_t old_start = n;  // now[old_start, n) is as in `from`
  while (old_start > 0 && now[old_start - 1] == from[old_start - 1])
    --old_start;
  if (new_end == n || old_start == 0) return false;  // all new or all old
  // A cut k with old_start <= k <= new_end at a boundary.
  for (std::size_t k = std::max<std::size_t>(old_start, 1); k <= new_end; ++k)
    if ((at + k) % boundary == 0) return true;
  return false;
}

// Reads exactly out.size() bytes at `offset`; false when fewer are there.
bool read_at(platform::file& f, std::uint64_t offset,
             std::span<std::uint8_t> out) {
  return f.seek(offset) && platform::read_full(f, out) == out.size();
}

// Writes `want` at `offset` through handles of its own. A write that fails
// may still have written the bytes in part or in whole, so they are read
// again, afresh, to see.
bool rewrite(platform::system& sys, const std::string& path,
             std::uint64_t offset, std::span<const std::uint8_t> want) {
  int err = 0;
  if (std::unique_ptr<platform::file> g = sys.open(
          path, platform::open_mode::update, platform::share::none, &err)) {
    if (g->seek(offset)) g->write(want);
    g->close();
  }
  std::unique_ptr<platform::file> h =
      sys.open(path, platform::open_mode::read, platform::share::none, &err);
  std::vector<std::uint8_t> now(want.size());
  return h && read_at(*h, offset, now) &&
         std::equal(now.begin(), now.end(), want.begin());
}

// The records of `b` that a write of the batch cut where a write can end
// (a multiple of `boundary`) has torn, and whose other bytes are as they
// were; `f` reads the area file. A record changed since by another
// program is none of them.
std::vector<std::size_t> torn_records(platform::file& f, const batch& b,
                                      std::uint64_t boundary) {
  std::vector<std::size_t> out;
  std::vector<std::uint8_t> record(imail_area_size);
  for (std::size_t i = 0; i < b.records; ++i) {
    if (!read_at(f, b.record_at(i), record)) continue;  // past the end now
    const std::vector<std::uint8_t> now(
        record.begin() + patch_offset,
        record.begin() + static_cast<long>(patch_offset + b.patch_size));
    if (!torn(now, b.old_bytes(i), b.new_bytes(i), b.patch_at(i), boundary))
      continue;
    std::copy(b.old_bytes(i).begin(), b.old_bytes(i).end(),
              record.begin() + patch_offset);
    if (record_hash(record.data()) == b.hash(i)) out.push_back(i);
  }
  return out;
}

struct mend_result {
  unsigned mended = 0;
  bool ok = true;  // every torn record is now whole
};

// Makes each of `records` of `b` whole: as it was before the reset
// (`finish` false), or fully reset (`finish` true).
mend_result mend_records(platform::system& sys, const std::string& path,
                         const batch& b,
                         const std::vector<std::size_t>& records, bool finish) {
  mend_result result;
  for (std::size_t i : records) {
    ++result.mended;
    if (!rewrite(sys, path, b.patch_at(i),
                 finish ? b.new_bytes(i) : b.old_bytes(i)))
      result.ok = false;
  }
  return result;
}

// After a failed write of `b`: puts its torn records back (the area file's
// own handle keeps its error) and removes the journal when that worked.
// The write was this run's own, so it may have ended anywhere. Best
// effort: the failure is reported either way, and a journal left behind
// is used by the next run.
void mend_after_failure(platform::system& sys, const std::string& area_path,
                        const std::string& journal_path, const batch* b) {
  if (b != nullptr) {
    int err = 0;
    std::unique_ptr<platform::file> r = sys.open(
        area_path, platform::open_mode::read, platform::share::none, &err);
    if (!r) return;
    const std::vector<std::size_t> torn = torn_records(*r, *b, 1);
    r->close();
    if (!mend_records(sys, area_path, *b, torn, false).ok) return;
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

// Copies the `size` bytes at the record's patch offset to the entry, after
// the hash, then `patch` after them and into the record. Of a size known
// when compiled: the copies are then a few moves, where a copy of a size
// known only at run time is a string instruction with a slow start.
template <std::size_t size>
void keep_and_patch(std::uint8_t* record, std::uint8_t* entry,
                    const std::uint8_t* patch) {
  std::memcpy(entry + record_hash_size, record + patch_offset, size);
  std::memcpy(entry + record_hash_size + size, patch, size);
  std::memcpy(record + patch_offset, patch, size);
}

// Patches every record of `b` in `block` and keeps the hash of each as it
// was and its old and new bytes in `b`.
void patch_batch(platform::system& sys, bool reset_dates, progress& prog,
                 std::span<std::uint8_t> block, batch& b) {
  std::array<std::uint8_t, patch_max> patch{};
  const std::span<std::uint8_t> patch_bytes(patch.data(), b.patch_size);
  b.entries.resize(b.records * b.entry_size());
  for (std::size_t i = 0; i < b.records; ++i) {
    prog.step(records_per_tick);
    // The clock is read anew per record, and only for the dates.
    make_reset_patch(
        patch_bytes, reset_dates,
        reset_dates ? static_cast<std::uint32_t>(sys.now().seconds) : 0);
    std::uint8_t* record = block.data() + i * imail_area_size;
    std::uint8_t* entry = b.entry(i);
    put_le64(entry, record_hash(record));
    if (b.patch_size == patch_max)
      keep_and_patch<patch_max>(record, entry, patch.data());
    else
      keep_and_patch<area_counters_size>(record, entry, patch.data());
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
  // changes. While it is written it begins "VNRESETX", so that a write of
  // it that is cut short leaves a journal that means nothing.
  encode_journal(b, image);
  const std::span<const std::uint8_t> all(image);
  if (!journal.seek(0) ||
      !journal.write(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(journal_unfinished),
          sizeof journal_unfinished)) ||
      !journal.flush() || !journal.write(all.subspan(sizeof journal_magic)) ||
      !journal.flush() || !journal.seek(0) ||
      !journal.write(all.first(sizeof journal_magic)) || !journal.flush()) {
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
  b.file = f->id();
  b.file_size = f->size();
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
  std::vector<std::uint8_t> bytes(
      journal_head_size + batch_records * (record_hash_size + 2 * patch_max) +
      4 + 1);
  const std::size_t got = platform::read_full(*journal, bytes);
  const int read_err = journal->error();
  journal->close();
  if (read_err != 0) {
    f->close();
    sys.error_report(journal_path, read_err);
    return exit_area_open;
  }
  bytes.resize(got);

  reading r = decode_journal(bytes, f->id(), f->size());
  std::vector<std::size_t> torn;
  if (r.kind == reading::whole) {
    torn = torn_records(*f, r.b, kill_boundary);
    // One write a batch, cut once: one torn record at most.
    if (torn.size() > 1)
      r = refuse("it would mend " + std::to_string(torn.size()) +
                 " records, and a reset that is cut short tears one");
  }
  if (r.kind == reading::refused) {
    f->close();
    sys.console().write(string_format(refused_format, journal_path.c_str(),
                                      area_path.c_str(), r.why.c_str(),
                                      area_path.c_str()));
    return exit_reset_journal;
  }
  mend_result mended;
  // A torn record is finished, not put back: since the kill IMAIL may have
  // rolled a period over in it without changing a byte (the last period's
  // counters, zeroed by the cut write, taking this period's 0). The record
  // fully reset agrees with that roll-over as well as with no write at all;
  // the old counters would bring back what the roll-over moved away.
  if (r.kind == reading::whole)
    mended = mend_records(sys, area_path, r.b, torn, true);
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
  sys.console().write(string_format(recovered_format, area_path.c_str(),
                                    mended.mended,
                                    mended.mended == 1 ? "" : "s"));
  return exit_ok;
}

}  // namespace vornel

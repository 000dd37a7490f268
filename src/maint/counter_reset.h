// Resets the traffic counters of every record of "imail.ar" in place, with
// a journal beside the file that the next run uses to mend a reset that
// was killed half-way.
#ifndef VORNEL_MAINT_COUNTER_RESET_H_
#define VORNEL_MAINT_COUNTER_RESET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/system.h"
#include "vocab/progress.h"

namespace vornel {

// The journal of a reset of `area_path`: "<area_path>-journal".
std::string reset_journal_path(const std::string& area_path);

// Opens `area_path` for update under an exclusive lock, as every change of
// its counters (and the dry run of one) does. Null after the error report
// when it cannot be opened.
std::unique_ptr<platform::file> open_area_for_reset(
    platform::system& sys, const std::string& area_path);

// The bytes of a record that a reset rewrites start at area_msgs_offset:
// the 64 counter bytes and, with `reset_dates`, the recorded-since time
// right after them. This is how many.
std::size_t reset_patch_size(bool reset_dates);

// Fills `out` (reset_patch_size(reset_dates) bytes) with what the reset
// writes there: the counters 0 and, with `reset_dates`, the recorded-since
// time `now`.
void make_reset_patch(std::span<std::uint8_t> out, bool reset_dates,
                      std::uint32_t now);

// Whether a reset at time `now` changes any byte of the whole record at
// `record`.
bool reset_changes_record(const std::uint8_t* record, bool reset_dates,
                          std::uint32_t now);

// Opens `area_path` for update under an exclusive lock and, in every whole
// record, zeroes the 64 counter bytes and, with `reset_dates`, sets the
// recorded-since time to the clock's current seconds (read anew per
// record). No other byte changes; a trailing part shorter than a record is
// left alone.
//
// The records are done in batches. Before a batch is written, the journal
// names the file and holds, per record of the batch, the hash of the
// record and its counter bytes as they were and as they will be; it is
// removed once the last batch is written, before the lock is let go. A run
// killed at any moment thus leaves each record as it was, fully reset, or
// torn inside the bytes the journal names, and the next run puts a torn
// record back as it was (recover_interrupted_reset).
//
// Returns exit_ok; exit_area_open when the file cannot be opened (error
// report, nothing changed); exit_reset_write when the journal or a record
// cannot be written (error report naming the file; records before it are
// reset, the others are as they were).
int reset_area_counters(platform::system& sys, const std::string& area_path,
                        bool reset_dates, progress& prog);

// Run before anything reads `area_path`. Without a journal it does nothing
// but look. With one, it takes the exclusive lock on the area file and
// reads the journal. One cut short while it was written means nothing.
// A whole one must name this file as it is now (device, inode and size),
// lie inside it and hold new bytes that a reset writes; then every record
// of its batch whose counter bytes are torn between the old and the new
// ones, cut where a killed write can end, and whose other bytes are as the
// journal's hash of the record says, is reset in full, as the reset would
// have left it (any other record, wholly old, wholly new or changed since
// by another program, is left alone), a console line says so, and the
// journal is removed.
//
// Returns exit_ok; exit_area_open after the error report when the journal
// or the area file cannot be opened (the journal stays for a later run);
// exit_reset_journal after a console line saying why, when the journal
// does not fit the file (both are left as they are); exit_reset_write
// when a record cannot be written or the journal not be removed.
int recover_interrupted_reset(platform::system& sys,
                              const std::string& area_path);

}  // namespace vornel

#endif  // VORNEL_MAINT_COUNTER_RESET_H_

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
// holds the batch's counter bytes as they were and as they will be; it is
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
// but look. With one, it takes the exclusive lock on the area file, puts
// every record of the journal's batch that is torn between its old and new
// counter bytes back as it was (a record that is wholly old or wholly new,
// or that another program has changed since, is left alone), writes a
// console line saying so, and removes the journal.
//
// Returns exit_ok; exit_area_open after the error report when the journal
// or the area file cannot be opened (the journal stays for a later run);
// exit_reset_write when a record cannot be put back or the journal not be
// removed.
int recover_interrupted_reset(platform::system& sys,
                              const std::string& area_path);

}  // namespace vornel

#endif  // VORNEL_MAINT_COUNTER_RESET_H_

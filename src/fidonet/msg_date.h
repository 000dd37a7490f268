// The date text of a FidoNet message and the MSGID serial, shared by the
// netmail and the echomail writer.
#ifndef VORNEL_FIDONET_MSG_DATE_H_
#define VORNEL_FIDONET_MSG_DATE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/system.h"
#include "vocab/fido_addr.h"

namespace vornel {

// "DD Mon YY  HH:MM:SS", always 19 characters; `month` is 1 to 12 and the
// year is written modulo 100.
std::string format_fido_date(int day, int month, int year, int hour, int minute,
                             int second);
// The same from a broken-down local time.
std::string format_fido_date(const std::tm& local);

// The time of the last serial made in this run, so that the next one can
// be made later than it. One per run, passed to every writer.
struct msgid_sequence {
  std::optional<platform::clock_reading> last;
};

// The serial of a local date and time:
//   bits 0-7   days since 1 January 1970 (of the local date) modulo 254
//   bits 8-12  hour, 13-18 minute, 19-24 second, 25-31 hundredths.
std::uint32_t msgid_serial_at(const std::tm& local, int hundredths);

// The serial of the current time. While the clock stands at the hundredth
// of the last serial of `seq`, waits for the next one (at most about two
// seconds); a clock behind it (set back) gives the hundredth after the last
// one at once. Records the time used in `seq`.
std::uint32_t msgid_serial(platform::system& sys, msgid_sequence& seq);

// The subject suffix of the second and later parts of a posting.
inline constexpr char part_suffix_format[] = " [part %u]";

// The kludge line that names the character set of a message's text
// (FTS-5003): code page 437, level 2.
inline constexpr char chrs_kludge[] =
    "\x01"
    "CHRS: CP437 2\r";

// Appends the two kludge lines that every posted message carries: MSGID
// (the origin with its point, and a new serial) and PID; with `chrs`, the
// CHRS line after them.
void append_msgid_and_pid(std::string& text, platform::system& sys,
                          msgid_sequence& seq, const fido_addr& orig,
                          bool chrs = false);

// Days from 1 January 1970 to the given date of the proleptic Gregorian
// calendar (month 1 to 12).
std::int64_t days_since_1970(int year, int month, int day);

}  // namespace vornel

#endif  // VORNEL_FIDONET_MSG_DATE_H_

#include "fidonet/msg_date.h"

#include "platform/format.h"
#include "vocab/iso_date.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

constexpr char msgid_format[] = "\x01MSGID: %u:%u/%u.%u %08lx\r";
constexpr char pid_format[] = "\x01PID: %s\r";

constexpr char fido_date_format[] = "%02d %s %02d  %02d:%02d:%02d";

// How long msgid_serial waits for each new reading, and how often.
constexpr int serial_wait_ms = 1;
constexpr int serial_max_waits = 2000;
// How long another run's serial may keep the lock, and how long it is
// held after a serial is made.
constexpr int serial_lock_wait_ms = 2000;
constexpr int hundredth_ms = 10;

bool later(const platform::clock_reading& a, const platform::clock_reading& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds
                                : a.hundredths > b.hundredths;
}

// How far `a` lies behind `b`, in hundredths (negative when ahead).
long long behind(const platform::clock_reading& a,
                 const platform::clock_reading& b) {
  return (static_cast<long long>(b.seconds) - a.seconds) * 100 +
         (b.hundredths - a.hundredths);
}

platform::clock_reading next_hundredth(platform::clock_reading r) {
  if (++r.hundredths == 100) {
    r.hundredths = 0;
    ++r.seconds;
  }
  return r;
}

}  // namespace

std::string format_fido_date(int day, int month, int year, int hour, int minute,
                             int second) {
  const char* name = month >= 1 && month <= 12 ? month_names[month] : "---";
  return string_format(fido_date_format, day, name, year % 100, hour, minute,
                       second);
}

std::string format_fido_date(const std::tm& local) {
  return format_fido_date(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                          local.tm_hour, local.tm_min, local.tm_sec);
}

std::int64_t days_since_1970(int year, int month, int day) {
  return days_since_1970(iso_date{year, month, day});
}

std::uint32_t msgid_serial_at(const std::tm& local, int hundredths) {
  std::int64_t days =
      days_since_1970(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  std::int64_t day_field = days % 254;
  if (day_field < 0) day_field += 254;
  return static_cast<std::uint32_t>(day_field) |
         static_cast<std::uint32_t>(local.tm_hour & 0x1F) << 8 |
         static_cast<std::uint32_t>(local.tm_min & 0x3F) << 13 |
         static_cast<std::uint32_t>(local.tm_sec & 0x3F) << 19 |
         static_cast<std::uint32_t>(hundredths & 0x7F) << 25;
}

std::uint32_t msgid_serial(platform::system& sys, msgid_sequence& seq) {
  std::unique_ptr<platform::held_lock> lock;
  if (!seq.lock_dir.empty())
    lock = sys.lock_directory(seq.lock_dir, serial_lock_wait_ms);
  platform::clock_reading r = sys.now();
  if (seq.last) {
    // The clock is waited for only while it stands at the last serial's
    // hundredth; a clock behind it (set back, or passed by serials of an
    // earlier wait) gives the next hundredth at once.
    for (int waits = 0; !later(r, *seq.last) && behind(r, *seq.last) <= 0 &&
                        waits < serial_max_waits;
         ++waits) {
      sys.sleep_ms(serial_wait_ms);
      r = sys.now();
    }
    if (!later(r, *seq.last)) r = next_hundredth(*seq.last);
  }
  seq.last = r;
  // Another run that takes the lock next reads a later hundredth.
  if (lock) sys.sleep_ms(hundredth_ms);
  return msgid_serial_at(sys.local_time(r.seconds), r.hundredths);
}

void append_msgid_and_pid(std::string& text, platform::system& sys,
                          msgid_sequence& seq, const fido_addr& orig,
                          bool chrs) {
  append_format(text, msgid_format, orig.zone, orig.net, orig.node, orig.point,
                static_cast<unsigned long>(msgid_serial(sys, seq)));
  append_format(text, pid_format, program_text);
  if (chrs) text.append(chrs_kludge);
}

}  // namespace vornel

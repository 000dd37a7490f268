#include "fidonet/msg_date.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "testkit/expected_text.h"
#include "testkit/fido_files.h"
#include "testkit/test_system.h"

namespace vornel {
namespace {

using testkit::test_system;

using testkit::tm_of;

using testkit::nov_14_2023;
using testkit::sleeping_clock_system;

TEST(FidoDate, NineteenCharactersWithTwoDigitYear) {
  struct test_case {
    int day, month, year, hour, minute, second;
    const char* text;
  };
  const test_case cases[] = {
      {5, 3, 1995, 14, 30, 45, "05 Mar 95  14:30:45"},
      {1, 1, 2000, 0, 0, 0, "01 Jan 00  00:00:00"},
      {31, 12, 2099, 23, 59, 59, "31 Dec 99  23:59:59"},
      {14, 11, 2023, 22, 13, 20, "14 Nov 23  22:13:20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(
        format_fido_date(c.day, c.month, c.year, c.hour, c.minute, c.second),
        c.text);
    EXPECT_EQ(format_fido_date(
                  tm_of(c.year, c.month, c.day, c.hour, c.minute, c.second)),
              c.text);
  }
}

TEST(DaysSince1970, CivilCalendar) {
  EXPECT_EQ(days_since_1970(1970, 1, 1), 0);
  EXPECT_EQ(days_since_1970(1969, 12, 31), -1);
  EXPECT_EQ(days_since_1970(1972, 3, 1), 790);    // after a leap day
  EXPECT_EQ(days_since_1970(2000, 3, 1), 11017);  // 2000 is a leap year
  EXPECT_EQ(days_since_1970(2100, 3, 1), 47541);  // 2100 is not
}

TEST(MsgidSerial, WorkedExamples) {
  struct test_case {
    std::tm local;
    int hundredths;
    std::uint32_t serial;
  };
  // 15 March 1995 is day 9204; 9204 mod 254 = 60 (0x3c). 14 << 8, 30 << 13,
  // 45 << 19 and 67 << 25 give 0x876bce00.
  // 14 November 2023 is day 19675; mod 254 = 117 (0x75); 22:13:20.00 gives
  // 0x1600 + 0x1a000 + 0xa00000.
  // 12 September 1970 is day 254 (field 0); 23:59:59.99 fills every field.
  const test_case cases[] = {
      {tm_of(1995, 3, 15, 14, 30, 45), 67, 0x876bce3c},
      {tm_of(2023, 11, 14, 22, 13, 20), 0, 0x00a1b675},
      {tm_of(1970, 9, 12, 23, 59, 59), 99, 0xc7df7700},
      {tm_of(1970, 1, 1, 0, 0, 0), 0, 0},
      {tm_of(1969, 12, 31, 0, 0, 0), 0, 253},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format_fido_date(c.local));
    EXPECT_EQ(msgid_serial_at(c.local, c.hundredths), c.serial);
  }
}

TEST(MsgidSerial, SameTimeOnAnotherDayOfTheMonthDiffers) {
  // 1 and 2 March 2024 (days 19783 and 19784) at 06:00:00.00.
  EXPECT_EQ(msgid_serial_at(tm_of(2024, 3, 1, 6, 0, 0), 0), 0x000006e1u);
  EXPECT_EQ(msgid_serial_at(tm_of(2024, 3, 2, 6, 0, 0), 0), 0x000006e2u);
}

TEST(MsgidSerial, ReadsTheClock) {
  testkit::test_system sys;
  sys.clock = {nov_14_2023, 0};
  msgid_sequence seq;
  EXPECT_EQ(msgid_serial(sys, seq), 0x00a1b675u);
  EXPECT_EQ(sys.slept_ms, 0);
}

TEST(MsgidSerial, UsesTheLocalDate) {
  // 22:13:20 UTC is 07:13:20 on 15 November in Japan: day 19676 (0x76).
  testkit::test_system sys;
  setenv("TZ", "JST-9", 1);
  tzset();
  sys.clock = {nov_14_2023, 0};
  msgid_sequence seq;
  std::uint32_t serial = msgid_serial(sys, seq);
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(serial, 0x00a1a776u);
}

TEST(MsgidSerial, WaitsForTheNextHundredth) {
  sleeping_clock_system sys;
  sys.clock = {nov_14_2023, 0};
  msgid_sequence seq;
  std::uint32_t first = msgid_serial(sys, seq);
  std::uint32_t second = msgid_serial(sys, seq);
  std::uint32_t third = msgid_serial(sys, seq);
  EXPECT_EQ(first, 0x00a1b675u);
  EXPECT_EQ(second, 0x00a1b675u | 1u << 25);
  EXPECT_EQ(third, 0x00a1b675u | 2u << 25);
  EXPECT_EQ(sys.slept_ms, 20);
}

TEST(MsgidSerial, NoWaitWhenTheClockMovedOn) {
  testkit::test_system sys;
  sys.clock = {nov_14_2023, 0};
  sys.clock_step_hundredths = 3;
  msgid_sequence seq;
  EXPECT_EQ(msgid_serial(sys, seq), 0x00a1b675u);
  EXPECT_EQ(msgid_serial(sys, seq), 0x00a1b675u | 3u << 25);
  EXPECT_EQ(sys.slept_ms, 0);
}

TEST(MsgidSerial, WaitCrossesIntoTheNextSecond) {
  sleeping_clock_system sys;
  sys.clock = {nov_14_2023, 99};
  msgid_sequence seq;
  EXPECT_EQ(msgid_serial(sys, seq), 0x00a1b675u | 99u << 25);
  // 22:13:21.00: second 21.
  EXPECT_EQ(msgid_serial(sys, seq), 0x00a1b675u + (1u << 19));
}

TEST(MsgidSerial, ClockSetBackStillGivesANewSerialAtOnce) {
  // The clock stays an hour behind the last serial: the serial of the
  // hundredth after the last one is used, without waiting, every time.
  testkit::test_system sys;
  msgid_sequence seq;
  sys.clock = {nov_14_2023, 40};
  std::uint32_t first = msgid_serial(sys, seq);
  sys.clock = {nov_14_2023 - 3600, 0};
  std::uint32_t second = msgid_serial(sys, seq);
  std::uint32_t third = msgid_serial(sys, seq);
  EXPECT_EQ(first, 0x00a1b675u | 40u << 25);
  EXPECT_EQ(second, 0x00a1b675u | 41u << 25);
  EXPECT_EQ(third, 0x00a1b675u | 42u << 25);
  EXPECT_EQ(sys.slept_ms, 0);
}

// A clock that is set back an hour during the first wait.
class set_back_while_waiting : public testkit::test_system {
 public:
  void sleep_ms(int ms) override {
    slept_ms += ms;
    if (!set_back) clock.seconds -= 3600;
    set_back = true;
  }
  bool set_back = false;
};

TEST(MsgidSerial, ClockSetBackWhileWaitingGivesTheNextValueAtOnce) {
  set_back_while_waiting sys;
  sys.clock = {nov_14_2023, 40};
  msgid_sequence seq;
  EXPECT_EQ(msgid_serial(sys, seq), 0x00a1b675u | 40u << 25);
  sys.clock = {nov_14_2023, 40};  // still the same hundredth: a wait
  EXPECT_EQ(msgid_serial(sys, seq), 0x00a1b675u | 41u << 25);
  // One wait of a millisecond, not two thousand.
  EXPECT_EQ(sys.slept_ms, 1);
}

TEST(MsgidSerial, UnderTheDirectoryLockTheClockPassesTheHundredthUsed) {
  // The lock is held a hundredth after the serial is made, so that the
  // next run to take it reads a later clock.
  testkit::scratch_dir dir;
  sleeping_clock_system sys;
  sys.clock = {nov_14_2023, 0};
  msgid_sequence seq;
  seq.lock_dir = dir / ".";
  EXPECT_EQ(msgid_serial(sys, seq), 0x00a1b675u);
  EXPECT_EQ(sys.slept_ms, 10);
  msgid_sequence other;  // another run's sequence
  other.lock_dir = dir / ".";
  EXPECT_EQ(msgid_serial(sys, other), 0x00a1b675u | 1u << 25);
}

}  // namespace
}  // namespace vornel

#include "imail/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vornel {
namespace {

// Record bytes placed by hand at the offsets of IMAIL's layout.
class ConfigRecord : public ::testing::Test {
 protected:
  void put16(std::size_t at, std::uint16_t v) {
    c_.raw[at] = static_cast<std::uint8_t>(v & 0xFF);
    c_.raw[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void put_text(std::size_t at, const std::string& s) {
    std::memcpy(c_.raw.data() + at, s.data(), s.size());
  }
  imail_config c_;
};

TEST_F(ConfigRecord, FieldsAtTheirOffsets) {
  c_.raw[2] = 5;
  // AKA 0 at 41: 2:246/100.0; AKA 49 at 41 + 49 * 8 = 433: 0x1234:1/2.3.
  put16(41, 2);
  put16(43, 246);
  put16(45, 100);
  put16(47, 0);
  put16(433, 0x1234);
  put16(435, 1);
  put16(437, 2);
  put16(439, 3);
  put16(441, 77);  // first byte after the table
  put_text(9001, "C:\\IMAIL\\NETMAIL");
  put_text(9161, "C:\\IMAIL\\OUT");

  EXPECT_EQ(c_.version(), 5);
  EXPECT_EQ(c_.main_addr(), (fido_addr{2, 246, 100, 0}));
  EXPECT_EQ(c_.aka(0), (fido_addr{2, 246, 100, 0}));
  EXPECT_EQ(c_.aka(49), (fido_addr{0x1234, 1, 2, 3}));
  EXPECT_EQ(c_.aka(48), (fido_addr{0, 0, 0, 0}));
  EXPECT_EQ(c_.netmail_dir(), "C:\\IMAIL\\NETMAIL");
  EXPECT_EQ(c_.packet_dir(), "C:\\IMAIL\\OUT");
  EXPECT_EQ(c_.preferred_packet_dir(), "");
  // Packets go to packet_dir while the preferred one is empty ...
  EXPECT_EQ(c_.outbound_packet_dir(), "C:\\IMAIL\\OUT");
  // ... and to the preferred one when it is set.
  put_text(10329, "D:\\PKT");
  EXPECT_EQ(c_.preferred_packet_dir(), "D:\\PKT");
  EXPECT_EQ(c_.outbound_packet_dir(), "D:\\PKT");
}

TEST_F(ConfigRecord, DirectoryWithoutNulStopsAtTheBound) {
  // Every byte non-zero: no field may run on into the next one or past the
  // record's end.
  c_.raw.fill('x');
  EXPECT_EQ(c_.netmail_dir(), std::string(config_dir_max, 'x'));
  EXPECT_EQ(c_.packet_dir(), std::string(config_dir_max, 'x'));
  EXPECT_EQ(c_.preferred_packet_dir(), std::string(config_dir_max, 'x'));
}

}  // namespace
}  // namespace vornel

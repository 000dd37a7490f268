/*
 * Checks the field readers of area and group records against bytes set by hand at literal offsets,
 * so that a wrong offset constant cannot hide behind a writer that shares it. The records start
 * zero-filled, and the expected numbers are written out whole, which pins the byte order too.
 */
#include "imail/area_record.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel {
namespace {

// Each reader takes its field from the documented offset, little-endian.
TEST(AreaRecord, ReadersTakeTheirBytes) {
  imail_area r{};
  r[0] = 'E';
  r[1] = 'C';
  r[2] = 'H';
  r[3] = 'O';
  r[176] = 0xC8;
  r[228] = 0x84;
  // The top byte 0x80 sets bit 31, so a signed or shortened read would show: message counter 2
  // must read 0x80000012, byte counter 2 0x122.
  for (int k = 0; k < 8; ++k) {
    r[317 + 4 * k] = static_cast<std::uint8_t>(0x10 + k);
    r[317 + 4 * k + 3] = 0x80;
    r[349 + 4 * k] = static_cast<std::uint8_t>(0x20 + k);
    r[349 + 4 * k + 1] = 0x01;
  }
  r[381] = 0x04;
  r[382] = 0x03;
  r[383] = 0x02;
  r[384] = 0x01;
  r[385] = 0xEE;  // not part of any field
  r[389] = 0xAA;
  r[392] = 0x7F;
  // Link entry 1: 2:240/1.5, ninth byte set.
  const std::size_t l = 428 + 9;
  r[l + 0] = 2;
  r[l + 2] = 0xF0;
  r[l + 4] = 1;
  r[l + 6] = 5;
  r[l + 8] = 0xFF;
  // Link entry 199, the last one: 65535:1/2.3.
  const std::size_t last = 428 + 199 * 9;
  r[last + 0] = 0xFF;
  r[last + 1] = 0xFF;
  r[last + 2] = 1;
  r[last + 4] = 2;
  r[last + 6] = 3;

  EXPECT_EQ(area_tag(r), "ECHO");
  EXPECT_EQ(area_group(r), 0xC8);
  EXPECT_EQ(area_type(r), 0x84);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(area_msgs(r, k), 0x80000000u + 0x10u + k);
    EXPECT_EQ(area_bytes(r, k), 0x100u + 0x20u + k);
  }
  EXPECT_EQ(area_recorded_since(r), 0x01020304u);
  EXPECT_EQ(area_last_traffic(r), 0x7F0000AAu);
  EXPECT_EQ(area_link(r, 0), (fido_addr{0, 0, 0, 0}));
  EXPECT_EQ(area_link(r, 1), (fido_addr{2, 240, 1, 5}));
  EXPECT_EQ(area_link(r, 199), (fido_addr{65535, 1, 2, 3}));
  // The last link entry ends exactly with the record: 428 + 199 * 9 + 9 = 2228.
  EXPECT_EQ(last + 9, imail_area_size);
}

TEST(AreaRecord, TagStopsAtFiftyBytes) {
  imail_area r{};
  for (std::size_t i = 0; i < 60; ++i) r[i] = static_cast<std::uint8_t>('A');
  EXPECT_EQ(area_tag(r), std::string(50, 'A'));
  // A NUL inside the field ends the tag, although more letters follow it.
  r[7] = 0;
  EXPECT_EQ(area_tag(r), std::string(7, 'A'));
}

TEST(AreaRecord, GroupDescription) {
  imail_group g{};
  const std::string text = "Fidonet backbone";
  for (std::size_t i = 0; i < text.size(); ++i)
    g[i] = static_cast<std::uint8_t>(text[i]);
  g[text.size() + 1] = 'X';  // behind the NUL
  EXPECT_EQ(group_description(g), text);
}

}  // namespace
}  // namespace vornel

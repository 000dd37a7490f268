/*
 * Checks how a raw record becomes a table entry and where entries get their memory. Some tests set
 * record bytes at literal offsets, which checks the layout itself; others take records from
 * build_area, which shares the offset constants with the code under test, and look at the mapping
 * alone. The last test uses the slot pool behind area_entry's operator new and delete, whose state
 * is shared by the whole process.
 */
#include "imail/area_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imail/builder.h"

namespace vornel {
namespace {

// The factor is 2 to the power -10 and a 32-bit count fits a double's mantissa, so each product is
// exact and may be compared with ==.
TEST(AreaTable, KbOfDividesBy1024WithoutRounding) {
  struct row {
    std::uint32_t bytes;
    double kb;
  };
  const row rows[] = {{0, 0.0},
                      {1, 0.0009765625},
                      {512, 0.5},
                      {1024, 1.0},
                      {1536, 1.5},
                      {1023, 0.9990234375},
                      {0xFFFFFFFFu, 4194303.9990234375}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(kb_of(r.bytes), r.kb);
  }
}

TEST(AreaTable, FillCopiesFieldsFromTheirOffsets) {
  imail_area r{};
  const char tag[] = "FIDO.TALK";
  std::memcpy(r.data(), tag, sizeof tag);
  r[176] = 42;
  r[228] = 0x8F;
  for (int k = 0; k < 8; ++k) {
    // Every byte counter has its top bit set, and the values differ for each k, so swapped,
    // shifted or sign-extended counters are noticed.
    put_le32(r.data() + 317 + 4 * k, 0x01000000u * (k + 1) + 7);
    put_le32(r.data() + 349 + 4 * k, 0xF0000000u + 1000u * k);
  }
  put_le32(r.data() + 381, 0x5F5E1000);
  put_le32(r.data() + 385, 0xDEADBEEF);  // unused bytes
  put_le32(r.data() + 389, 0x6000ABCD);
  // Entry 0 has zone 2 and entry 1 is still zero, so the count must be 1.
  put_le16(r.data() + 428, 2);  // one link

  area_entry e;
  fill_area_entry(r, e);
  EXPECT_STREQ(e.tag.data(), "FIDO.TALK");
  EXPECT_EQ(e.group, 42);
  EXPECT_EQ(e.type, 0x8F);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(e.msgs[k], 0x01000000u * (k + 1) + 7);
    EXPECT_EQ(e.bytes[k], 0xF0000000u + 1000u * k);
  }
  EXPECT_EQ(e.recorded_since, 0x5F5E1000u);
  EXPECT_EQ(e.last_traffic, 0x6000ABCDu);
  EXPECT_EQ(e.link_count, 1);
  EXPECT_EQ(e.status, 0);
}

// A tag that fills its 50 bytes without a NUL is cut there; the bytes
// behind it are other fields.
TEST(AreaTable, FillCutsAnUnterminatedTagAtFifty) {
  imail_area r{};
  for (std::size_t i = 0; i < 50; ++i)
    r[i] = static_cast<std::uint8_t>('A' + i % 26);
  // Fills everything between the tag and the group byte at 176. The tag's last letter is 'X' (49 %
  // 26 = 23), so a 'Z' in the result would come from behind the field.
  for (std::size_t i = 50; i < 176; ++i) r[i] = 'Z';
  area_entry e;
  fill_area_entry(r, e);
  std::string expected;
  for (std::size_t i = 0; i < 50; ++i)
    expected += static_cast<char>('A' + i % 26);
  EXPECT_EQ(std::string(e.tag.data()), expected);
  EXPECT_EQ(e.tag[50], '\0');
}

TEST(AreaTable, FillClearsTheRestOfAnEarlierTag) {
  area_entry e;
  area_spec longer;
  longer.tag = "A.VERY.LONG.AREA.TAG";
  fill_area_entry(build_area(longer), e);
  area_spec shorter;
  shorter.tag = "SHORT";
  fill_area_entry(build_area(shorter), e);
  // The whole array is compared, not just the string up to its NUL: letters of the longer tag left
  // behind "SHORT" would otherwise go unnoticed.
  std::array<char, area_tag_max + 1> expected{};
  std::memcpy(expected.data(), "SHORT", 5);
  EXPECT_EQ(e.tag, expected);
}

TEST(AreaTable, FillMapsStatusBits) {
  struct row {
    const char* name;
    std::uint8_t s1, s2, s3;
    std::uint8_t expected;
  };
  // The "other bits" row holds the complements of the mapped bits: 0xBE is all but 0x41, 0xF5 all
  // but 0x0A, 0xED all but 0x12. None of them may reach the entry. With all bits set, just the six
  // entry bits appear, 0x3F.
  const row rows[] = {
      {"none", 0, 0, 0, 0},
      {"active", 0x01, 0, 0, entry_active},
      {"deadlinked", 0, 0, 0x10, entry_deadlinked},
      {"unlinked", 0, 0x02, 0, entry_unlinked},
      {"fwd pending", 0, 0, 0x02, entry_fwd_pending},
      {"auto-added", 0x40, 0, 0, entry_auto_added},
      {"hidden", 0, 0x08, 0, entry_hidden},
      {"other bits", 0xBE, 0xF5, 0xED, 0},
      {"all", 0xFF, 0xFF, 0xFF, 0x3F},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    imail_area rec{};
    rec[310] = r.s1;
    rec[311] = r.s2;
    rec[312] = r.s3;
    area_entry e;
    fill_area_entry(rec, e);
    EXPECT_EQ(e.status, r.expected);
  }
}

TEST(AreaTable, LinkCountEndsAtTheFirstZoneZero) {
  struct row {
    const char* name;
    std::vector<fido_addr> links;
    int expected;
  };
  // A full list has no ending entry, so the count must stop at the 200th by itself.
  std::vector<fido_addr> all(200, fido_addr{2, 240, 1, 0});
  std::vector<fido_addr> second_zero = {
      {2, 240, 1, 0}, {0, 240, 2, 0}, {2, 240, 3, 0}, {2, 240, 4, 0}};
  std::vector<fido_addr> first_zero = {{0, 1, 1, 1}, {2, 240, 1, 0}};
  // Only the zone decides whether an entry is used; net, node and point may be 0.
  std::vector<fido_addr> zone_only(3, fido_addr{1, 0, 0, 0});
  const row rows[] = {{"none", {}, 0},
                      {"first entry zone 0", first_zero, 0},
                      {"second entry zone 0", second_zero, 1},
                      {"zone only", zone_only, 3},
                      {"all 200", all, 200}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    area_spec a;
    a.links = r.links;
    area_entry e;
    fill_area_entry(build_area(a), e);
    EXPECT_EQ(e.link_count, r.expected);
  }
}

// The count is made eight entries at a time: every length, with zones
// whose low or high byte is 0 before the end, and used entries after it.
TEST(AreaTable, LinkCountAtEveryLength) {
  // Adding n to the index moves the zones through the lanes. For n = 0, entry 1 has zone 1: the
  // borrow out of the zero lane below flags it too, so the count is right only if the lowest
  // flagged lane is taken. For n = 200 no entry is 0.
  const std::uint16_t zones[] = {256, 1, 0x8000, 0xFFFF, 0x00FF};
  for (std::size_t n = 0; n <= area_link_max; ++n) {
    SCOPED_TRACE(n);
    imail_area r{};
    for (std::size_t i = 0; i < area_link_max; ++i) {
      std::uint8_t* p = r.data() + area_links_offset + i * area_link_size;
      put_le16(p, i == n ? 0 : zones[(i + n) % 5]);
      put_le16(p + 2, 1);  // net, also in the ending entry
      p[8] = 0xFF;
    }
    EXPECT_EQ(area_link_count(r), n);
    area_entry e;
    fill_area_entry(r, e);
    EXPECT_EQ(e.link_count, n);
  }
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

// Entries come from reused blocks: one made after others were released is
// still zero-filled, and live entries never share memory.
TEST(AreaTable, EntriesFromBlocksAreFreshAndDistinct) {
  // A block offers 256 slots, so 1000 live entries need several blocks.
  std::vector<std::unique_ptr<area_entry>> live;
  for (int i = 0; i < 1000; ++i) {
    live.push_back(
        std::unique_ptr<area_entry>(new (std::nothrow) area_entry()));
    ASSERT_NE(live.back(), nullptr);
    // Dirties the entry, so that a slot reused without clearing shows its old contents below.
    live.back()->tag.fill('x');
    live.back()->msgs.fill(0xFFFFFFFFu);
    live.back()->link_count = 200;
  }
  live.resize(300);  // releases 700, whose slots serve the next ones
  // More entries than were released, so the free list runs through the returned slots and goes on
  // to others.
  for (int i = 0; i < 900; ++i) {
    auto e = std::make_unique<area_entry>();
    EXPECT_EQ(e->tag[0], '\0');
    EXPECT_EQ(e->msgs[7], 0u);
    EXPECT_EQ(e->link_count, 0);
    live.push_back(std::move(e));
  }
  std::vector<const area_entry*> at;
  for (const auto& e : live) at.push_back(e.get());
  // Once sorted by address, comparing neighbours is enough to rule out an overlap between any two
  // entries.
  std::sort(at.begin(), at.end());
  for (std::size_t i = 1; i < at.size(); ++i)
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(at[i]) -
                  reinterpret_cast<std::uintptr_t>(at[i - 1]),
              sizeof(area_entry));
}

}  // namespace
}  // namespace vornel

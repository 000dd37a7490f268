// Posting a report as echomail: a new type 2+ packet (".PKT") holding one
// packed message per part.
#ifndef VORNEL_FIDONET_PACKET_WRITER_H_
#define VORNEL_FIDONET_PACKET_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "fidonet/message_desc.h"
#include "fidonet/msg_date.h"
#include "fidonet/staged_file.h"
#include "platform/system.h"
#include "vocab/fido_addr.h"
#include "vocab/progress.h"

namespace vornel {

// packet_header: 58 bytes, integers unsigned 16-bit little-endian.
inline constexpr std::size_t packet_header_size = 58;
inline constexpr std::size_t pkh_orig_node_offset = 0;
inline constexpr std::size_t pkh_dest_node_offset = 2;
inline constexpr std::size_t pkh_year_offset = 4;
inline constexpr std::size_t pkh_month_offset = 6;  // 0 to 11
inline constexpr std::size_t pkh_day_offset = 8;
inline constexpr std::size_t pkh_hour_offset = 10;
inline constexpr std::size_t pkh_minute_offset = 12;
inline constexpr std::size_t pkh_second_offset = 14;
inline constexpr std::size_t pkh_baud_offset = 16;
inline constexpr std::size_t pkh_packet_type_offset = 18;
inline constexpr std::size_t pkh_orig_net_offset = 20;
inline constexpr std::size_t pkh_dest_net_offset = 22;
inline constexpr std::size_t pkh_product_low_offset = 24;     // one byte
inline constexpr std::size_t pkh_major_revision_offset = 25;  // one byte
inline constexpr std::size_t pkh_password_offset = 26;        // 8 bytes
inline constexpr std::size_t pkh_orig_zone_old_offset = 34;
inline constexpr std::size_t pkh_dest_zone_old_offset = 36;
inline constexpr std::size_t pkh_filler_offset = 38;
inline constexpr std::size_t pkh_capability_swapped_offset = 40;
inline constexpr std::size_t pkh_product_high_offset = 42;    // one byte
inline constexpr std::size_t pkh_minor_revision_offset = 43;  // one byte
inline constexpr std::size_t pkh_capability_offset = 44;
inline constexpr std::size_t pkh_orig_zone_offset = 46;
inline constexpr std::size_t pkh_dest_zone_offset = 48;
inline constexpr std::size_t pkh_orig_point_offset = 50;
inline constexpr std::size_t pkh_dest_point_offset = 52;
inline constexpr std::size_t pkh_product_data_offset = 54;  // 4 bytes

inline constexpr std::uint16_t packet_type_2 = 2;
inline constexpr std::uint8_t product_code_low = 0xFE;
inline constexpr std::uint8_t product_code_high = 0;
inline constexpr std::uint8_t major_revision = 1;
inline constexpr std::uint8_t minor_revision = 70;
inline constexpr std::uint16_t capability_word = 0x0001;
inline constexpr std::uint16_t capability_word_swapped = 0x0100;

// packed_message_header: 34 bytes, then the NUL-terminated to, from,
// subject and text.
inline constexpr std::size_t packed_message_header_size = 34;
inline constexpr std::size_t pmh_type_offset = 0;
inline constexpr std::size_t pmh_orig_node_offset = 2;
inline constexpr std::size_t pmh_dest_node_offset = 4;
inline constexpr std::size_t pmh_orig_net_offset = 6;
inline constexpr std::size_t pmh_dest_net_offset = 8;
inline constexpr std::size_t pmh_attribute_offset = 10;
inline constexpr std::size_t pmh_cost_offset = 12;
inline constexpr std::size_t pmh_date_offset = 14;
inline constexpr std::size_t pmh_date_width = 20;
inline constexpr std::uint16_t packed_message_type = 2;

// How many time values, from the current one up, a new packet may be
// named after.
inline constexpr unsigned packet_name_tries = 256;

// The 58 header bytes for a packet made at local time `local`.
std::array<std::uint8_t, packet_header_size> build_packet_header(
    const std::tm& local, const fido_addr& dest, const fido_addr& orig);

// "<time value in lower-case hex>.PKT".
std::string packet_name(std::uint32_t time_value);

// A packet being written: a temporary file in the packet directory that
// close_packet names "<hex time>.PKT".
struct packet {
  std::unique_ptr<staged_file> file;
  std::string dir;
  std::uint32_t time_value = 0;  // the creation time, first name tried
  std::uint32_t name_value = 0;  // the time value of the intended name
};

// Creates a packet in `dir` (a POSIX path), named after the current time
// value or, when that name exists, the next free one of packet_name_tries
// values; writes its header and prints "\n\rcreating pkt ". Null when no
// name is free (after a console message saying so) or the file cannot be
// created.
std::unique_ptr<packet> create_packet(platform::system& sys,
                                      const std::string& dir,
                                      const fido_addr& dest,
                                      const fido_addr& orig);

// Writes the report (open for reading; measured and read from its start)
// into the packet, one echomail message for area message.area_tag per
// part of message.split_kb KB, with the CHRS kludge line after the MSGID
// and PID lines when message.chrs. Returns 0.
int write_echomail(platform::system& sys, progress& prog, msgid_sequence& seq,
                   platform::file& report, packet& pkt,
                   const message_desc& message);

// Writes the end mark and gives the complete packet its final name (the
// next free time value when another file took it meanwhile). When the
// packet cannot be written whole or named, it is removed and the console
// says so. True when the packet was published.
bool close_packet(platform::system& sys, packet& pkt);

}  // namespace vornel

#endif  // VORNEL_FIDONET_PACKET_WRITER_H_

// Posting a report as netmail: one stored message (".MSG") per part in the
// netmail directory.
#ifndef VORNEL_FIDONET_NETMAIL_WRITER_H_
#define VORNEL_FIDONET_NETMAIL_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fidonet/message_desc.h"
#include "fidonet/msg_date.h"
#include "platform/system.h"
#include "vocab/fido_addr.h"
#include "vocab/progress.h"

namespace vornel {

// stored_message_header: 190 bytes, integers unsigned 16-bit little-endian.
inline constexpr std::size_t stored_message_header_size = 190;
inline constexpr std::size_t smh_from_offset = 0;
inline constexpr std::size_t smh_from_width = 36;
inline constexpr std::size_t smh_to_offset = 36;
inline constexpr std::size_t smh_to_width = 36;
inline constexpr std::size_t smh_subject_offset = 72;
inline constexpr std::size_t smh_subject_width = 72;
inline constexpr std::size_t smh_date_offset = 144;
inline constexpr std::size_t smh_date_width = 20;
inline constexpr std::size_t smh_times_read_offset = 164;
inline constexpr std::size_t smh_dest_node_offset = 166;
inline constexpr std::size_t smh_orig_node_offset = 168;
inline constexpr std::size_t smh_cost_offset = 170;
inline constexpr std::size_t smh_orig_net_offset = 172;
inline constexpr std::size_t smh_dest_net_offset = 174;
inline constexpr std::size_t smh_dest_zone_offset = 176;
inline constexpr std::size_t smh_orig_zone_offset = 178;
inline constexpr std::size_t smh_dest_point_offset = 180;
inline constexpr std::size_t smh_orig_point_offset = 182;
inline constexpr std::size_t smh_reply_to_offset = 184;
inline constexpr std::size_t smh_attribute_offset = 186;
inline constexpr std::size_t smh_next_reply_offset = 188;

// Attribute bits.
inline constexpr std::uint16_t msg_private = 0x0001;
inline constexpr std::uint16_t msg_crash = 0x0002;
inline constexpr std::uint16_t msg_kill_sent = 0x0080;
inline constexpr std::uint16_t msg_local = 0x0100;
inline constexpr std::uint16_t msg_hold = 0x0200;

struct netmail_flags {
  std::uint16_t attribute = msg_private | msg_local;
  std::string flags_text;  // "" or "\x01FLAGS" with " DIR" and/or " IMM"
};

// The -attrib letters (any case, any order, others ignored): c crash,
// k kill/sent, h hold; d " DIR" and i " IMM" in the FLAGS text, DIR first.
netmail_flags netmail_attributes(std::string_view letters);

// The name a new message takes in `dir`.
struct message_name {
  std::uint64_t number;
  bool upper_case;  // ".MSG" rather than ".msg"
};

// The number is one more than the largest leading decimal number of the
// names in `dir` that match "*.MSG" without regard to case (a name not
// beginning with a digit counts 0), and at least 2: many tossers keep
// 1.msg as their high-water mark and write over it. The extension takes
// the letter case that most of the names ending in ".msg" or ".MSG" have;
// lower case on a tie and when there are none, since Linux tossers open
// lower-case names only (DOS and IMAIL see no difference).
message_name next_message_name(platform::system& sys, const std::string& dir);

inline constexpr int netmail_ok = 0;
inline constexpr int netmail_unable_to_write = 2;

// Posts the report (open for reading; measured and read from its start)
// as messages in `netmail_dir` (a POSIX path), parts of message.split_kb
// KB, attribute and FLAGS text from `message`.
// Returns netmail_ok, or netmail_unable_to_write after the console message
// "\n\runable to write <path>: <system text>" when a message could not be
// written whole; the parts written before it stay. With message.chrs every
// message carries the CHRS kludge line after its MSGID and PID lines.
// An "_" of the subject stands for a blank unless message.subject_as_is.
int write_netmail(platform::system& sys, progress& prog, msgid_sequence& seq,
                  platform::file& report, const std::string& netmail_dir,
                  const message_desc& message);

}  // namespace vornel

#endif  // VORNEL_FIDONET_NETMAIL_WRITER_H_
